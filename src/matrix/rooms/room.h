#pragma once

#include "matrix/rooms/room_state.h"
#include "matrix/store/store_types.h"
#include "matrix/sync/sync_response.h"
#include "matrix/timeline/timeline.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace ostrel::matrix {

struct ClientContext;
class RoomAdmin;
class RoomSender;

// One room of a client: its membership, state, summary, unread counts,
// typing users, receipts, room account data and timeline. Changed only on
// the client's thread, by the client's sync processing; each kind of change
// has its own signal, sent only when something really changed.
//
// A room restored from the store starts with its summary only (see
// StoredRoom): loadDetails() or open() bring the rest of its state and its
// receipts. While no view has it open, its timeline keeps only its newest
// closedWindow events in memory; older ones are paged back from the store,
// then from the server.
class Room : public QObject, private TimelineSource
{
    Q_OBJECT

public:
    Room(QString roomId, ClientContext &context, QObject *parent = nullptr);
    ~Room() override;

    const QString &id() const { return m_id; }
    Membership membership() const { return m_membership; }
    const RoomState &state() const { return m_state; }
    Timeline &timeline() { return *m_timeline; }
    const Timeline &timeline() const { return *m_timeline; }
    RoomSender &sender() { return *m_sender; }
    RoomAdmin &admin() { return *m_admin; }

    // The name to show: the room's name, else its canonical alias, else its
    // heroes' names ("Alice", "Alice and Bob", "Alice, Bob and 3 others"),
    // else "Empty Room".
    QString displayName() const;
    QString topic() const { return m_state.topic(); }
    QString avatarUrl() const { return m_state.avatarUrl(); }
    std::optional<QString> encryptionAlgorithm() const { return m_state.encryptionAlgorithm(); }
    bool isEncrypted() const { return m_state.encryptionAlgorithm().has_value(); }
    bool isSpace() const { return m_state.roomType() == QLatin1String("m.space"); }
    // The other user of a direct chat ("m.direct"), empty otherwise.
    QString directChatPartner() const;
    // The picture to show for the room: its own, else in a direct chat the
    // other user's; an mxc address, empty when there is none.
    QString shownAvatarUrl() const;
    // A member's display name from the state held, else the user id.
    QString memberDisplayName(const QString &userId) const;

    QStringList heroes() const { return m_heroes; }
    qint64 joinedMemberCount() const { return m_joinedCount; }
    qint64 invitedMemberCount() const { return m_invitedCount; }
    UnreadCounts unreadCounts() const { return m_unread; }
    QStringList typingUserIds() const { return m_typing; }
    // Receipts in the main timeline by user, of "m.read" or "m.read.private".
    QList<Receipt> receipts(const QString &type = QStringLiteral("m.read")) const;
    std::optional<Receipt> receipt(const QString &userId, const QString &type = QStringLiteral("m.read")) const;
    QJsonObject accountData(const QString &type) const { return m_accountData.value(type); }
    QString fullyReadEventId() const;
    // The newest event from the server, local echoes aside.
    std::optional<RoomEvent> lastEvent() const { return m_timeline->latestRemote(); }

    // How many of its newest events a room keeps in memory while closed.
    static constexpr int closedWindow = 10;

    // Loads the state and receipts that the start left in the store; sync
    // changes that arrived meanwhile win. Does nothing the second time.
    QCoro::Task<void> loadDetails();
    // For a closed room whose state the store holds: lets go of what a room
    // restored from the store starts without (the members but those it
    // names while closed, and the receipts), which loadDetails() and open()
    // bring back.
    void dropDetailsIfClosed();
    // The people it names while closed (its heroes, the own user, and the
    // senders and subjects of the events it keeps) whose member events it
    // lacks: a restored room has its heroes' alone.
    QStringList peopleToName() const;
    bool hasDetails() const { return m_detailsLoaded; }
    // A view shows the room: its details are loaded, its timeline keeps
    // every page loaded until close(), and events that are still encrypted
    // are tried again. Calls nest; each open() is ended by one close().
    QCoro::Task<void> open();
    void close();
    bool isOpen() const { return m_openCount > 0; }

    // One event by id: the timeline, else the store, else the server.
    QCoro::Task<std::optional<RoomEvent>> fetchEvent(QString eventId);

    // The sync processing's entry points; each fills `delta` for the store.
    void applyJoined(const JoinedRoomUpdate &update, StoredRoomDelta &delta);
    void applyInvited(const InvitedRoomUpdate &update, StoredRoomDelta &delta);
    void applyLeft(const LeftRoomUpdate &update, StoredRoomDelta &delta);
    void restore(const StoredRoom &stored);
    // Local changes made before the server confirms them.
    void setLocalUnreadCounts(UnreadCounts counts);
    void setLocalAccountData(const QString &type, const QJsonObject &content);
    // Runs the loaded events that are still encrypted through the
    // EventCrypto again (a key for them has arrived).
    void retryDecryption(const QStringList &eventIds);
    // Member events from /members or /messages, for display names.
    void applyMemberEvents(const QList<RoomEvent> &events);
    // Older member events (of history, or of the store) fill in names the
    // current state lacks, no more.
    void fillInMembers(const QList<RoomEvent> &events);

Q_SIGNALS:
    void membershipChanged();
    void displayNameChanged();
    // One signal per changed state event type.
    void stateChanged(const QString &type);
    void unreadCountsChanged();
    void typingChanged();
    void receiptsChanged();
    void accountDataChanged(const QString &type);

private:
    // TimelineSource
    QCoro::Task<room_requests::MessagesPage> fetchHistory(QString from, int limit, RequestScope *scope) override;
    QCoro::Task<QList<RoomEvent>> fetchStored(QString eventId, int limit) override;
    QCoro::Task<QString> fetchStoredHistoryToken() override;
    RoomEvent prepareEvent(RoomEvent event) override;
    void applyHistoryState(const QList<RoomEvent> &state) override;

    void setMembership(Membership membership);
    void applyState(const QList<RoomEvent> &events, QSet<QString> &changedTypes);
    void applyTimeline(const JoinedRoomUpdate &update, QSet<QString> &changedTypes, StoredRoomDelta &delta);
    void applySummary(const RoomSummaryUpdate &summary);
    void applyReceipts(const QList<Receipt> &receipts);
    void applyTyping(const QStringList &userIds);
    void applyAccountData(const QList<AccountDataEvent> &events);
    void announceState(const QSet<QString> &changedTypes, const QString &nameBefore);
    void applyStoredDetails(const RoomDetails &details);
    void trimIfClosed();
    // Writes events whose stored form is outdated (decrypted at last).
    void storeChangedEvents(const QList<RoomEvent> &events);
    // Keeps the sends not known to have reached the server in the store.
    void storeUnsent();
    QString heroesName() const;
    QSet<QString> peopleNamedWhileClosed() const;

    QString m_id;
    ClientContext &m_context;
    Membership m_membership = Membership::Unknown;
    RoomState m_state;
    QStringList m_heroes;
    qint64 m_joinedCount = 0;
    qint64 m_invitedCount = 0;
    UnreadCounts m_unread;
    QStringList m_typing;
    QMap<QString, QMap<QString, Receipt>> m_receipts; // type -> user -> receipt (maps: see RoomState)
    QHash<QString, QJsonObject> m_accountData;
    Timeline *m_timeline;
    bool m_detailsLoaded = true; // a room restored from the store loads them on demand
    int m_openCount = 0;
    // The prev_batch of the newest sync batch, where the store's history
    // continues at the server.
    QString m_restartToken;
    bool m_hasStoredUnsent = false;
    std::unique_ptr<RoomSender> m_sender;
    std::unique_ptr<RoomAdmin> m_admin;
};

} // namespace ostrel::matrix
