#pragma once

#include "features/session/data/session_contact.h"
#include "features/session/data/session_keypair.h"
#include "features/session/data/session_network_config.h"
#include "features/session/data/session_store.h"
#include "features/session/data/snode_api.h"
#include "features/session/data/storage_api.h"
#include "features/session/data/swarm_mailbox.h"
#include "features/session/data/swarm_sender.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <vector>

namespace ostrel::session {

// What became of one send: the message as it entered the conversation, or
// the reason, in words a user reads, why it was not sent.
struct SessionSendResult
{
    std::optional<SessionMessage> message;
    QString failure;

    bool sent() const { return message.has_value(); }
};

// One signed-in Session identity at run time. It fetches the items of its
// own swarm every 5 seconds, opens and decodes them, keeps one-to-one text
// conversations in memory and announces each new incoming message; it sends
// by sealing a text to the recipient and storing it on the recipient's swarm.
//
// An envelope counts once however many hashes it comes back under (a slow
// node may store it late, a peer may store it again). While the own swarm
// is unknown (the network was down at start) the client is offline and looks
// it up again with a growing pause, up to a minute between attempts. It is
// offline too while its polls or sends reach no node they try, until one
// does again.
//
// With a store, what it had in the last run (its own sent and unsent
// messages, the read state, where its swarm was read up to) comes back on
// initialize(), and every change is written as it happens.
//
// Owned through a shared pointer: a running poll or send keeps the client
// alive until it ends; destroy() cancels them.
class SessionClient : public QObject, public std::enable_shared_from_this<SessionClient>
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds pollInterval{5000};
    static constexpr std::chrono::milliseconds firstRetryDelay{5000};
    static constexpr std::chrono::milliseconds longestRetryDelay{60000};
    // Longer profile names are cut to this many characters.
    static constexpr qsizetype displayNameLimit = 100;
    // The longest run of opening items before the event loop has a turn.
    static constexpr qint64 takeSliceMs = 6;

    static std::shared_ptr<SessionClient> create(SessionKeypair keypair, SessionNetworkConfig config,
                                                 std::shared_ptr<SessionStore> store = nullptr);
    ~SessionClient() override;

    const SessionKeypair &keypair() const { return m_keypair; }
    const QString &sessionId() const { return m_keypair.sessionId(); }

    // Takes back what the store holds (once), then looks up the own swarm; a failure is logged and leaves the client
    // offline, to be retried by the polls.
    QCoro::Task<> initialize();
    void startPolling();
    void stopPolling();
    // One poll now; what the timer runs.
    QCoro::Task<> poll();

    // Keeps the text as an own unsent message, Sending (stored at once, so
    // that a restart finds it Failed), and sends it: once a node stores it,
    // the sent message takes its place; else it stays, Failed, until
    // retryMessage sends it or discardMessage drops it. Never throws; a
    // failure is in the result. The recipient must be "05" and 64 lower-case
    // or upper-case hexadecimal digits.
    QCoro::Task<SessionSendResult> sendMessage(QString recipientSessionId, QString text);
    // Sends a Failed unsent message again, as sendMessage does.
    QCoro::Task<SessionSendResult> retryMessage(QString contactSessionId, QString unsentId);
    // Drops a Failed unsent message, here and in the store.
    void discardMessage(const QString &contactSessionId, const QString &unsentId);

    // Newest activity first.
    std::vector<SessionContact> getConversations() const;
    // Newest first; empty for a contact it does not hold.
    std::vector<SessionMessage> getMessages(const QString &contactSessionId) const;
    bool hasConversation(const QString &contactSessionId) const { return m_contacts.contains(contactSessionId.toLower()); }
    void markAsRead(const QString &contactSessionId);
    // The own swarm is known and the last poll or send reached a node.
    bool isOnline() const { return m_online; }

    // Stops polling, cancels the requests in flight and forgets the
    // conversations. The client does nothing afterwards.
    void destroy();

Q_SIGNALS:
    // A new message from a contact, after it entered its conversation.
    void messageReceived(const ostrel::session::SessionMessage &message);
    // A conversation or contact changed (a message, a name, a read state);
    // once for all the messages of one poll.
    void conversationsChanged();
    void onlineChanged(bool online);

private:
    SessionClient(SessionKeypair keypair, SessionNetworkConfig config, std::shared_ptr<SessionStore> store);

    QCoro::Task<> restoreStored();
    // True when the item entered a conversation.
    // Whether `item` was a new message; why not, in `refused`, when it is no
    // message for this identity.
    bool take(const StoredMessage &item, QStringList &refused);
    // False when the conversation already holds the message.
    bool addToConversation(const QString &contactSessionId, const SessionMessage &message, const QByteArray &envelopeDigest);
    // Sends the unsent message, which must be held, and records the outcome.
    QCoro::Task<SessionSendResult> deliver(QString recipient, QString unsentId);
    SessionMessage *unsentMessage(const QString &contactSessionId, const QString &unsentId);
    void removeUnsent(const QString &contactSessionId, const QString &unsentId);
    // Writes what changed since the last write.
    void save();
    void rename(const QString &contactSessionId, const std::optional<QString> &displayName);
    void setOnline(bool online);
    bool mayLocateNow() const;
    void backOff();

    SessionKeypair m_keypair;
    SnodeApi m_snodes;
    StorageApi m_storage;
    SwarmMailbox m_mailbox;
    SwarmSender m_sender;
    QTimer m_pollTimer;
    QHash<QString, std::vector<SessionMessage>> m_conversations;
    QHash<QString, SessionContact> m_contacts;
    QSet<QByteArray> m_seenEnvelopes; // SHA-256 of each envelope taken
    std::shared_ptr<SessionStore> m_store;
    bool m_restored = false;
    SessionStoredChanges m_unsaved;
    QSet<QString> m_unsavedContacts;
    std::optional<QString> m_savedLastHash;
    bool m_online = false;
    bool m_destroyed = false;
    bool m_polling = false;
    std::chrono::milliseconds m_retryDelay{0};
    std::chrono::steady_clock::time_point m_retryAt;
};

} // namespace ostrel::session
