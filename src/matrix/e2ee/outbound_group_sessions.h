#pragma once

#include "matrix/crypto/megolm_outbound_session.h"
#include "matrix/e2ee/crypto_records.h"
#include "matrix/e2ee/room_encryption_settings.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <map>

namespace ostrel::matrix::e2ee {

// This device's Megolm session for one room, with the devices it was shared
// with and the message index each got it at.
struct OutboundGroupSession
{
    crypto::MegolmOutboundSession session;
    qint64 createdMs = 0;
    QHash<QString, QHash<QString, quint32>> sharedWith; // user id -> device id -> index

    bool isSharedWith(const QString &userId, const QString &deviceId) const
    {
        return sharedWith.value(userId).contains(deviceId);
    }
};

// The sending sessions of this device, one per room at most. A session
// expires once it is as old as the room's rotation period or has encrypted as
// many messages as the room allows; a new one then replaces it.
class OutboundGroupSessions
{
public:
    using Clock = std::function<qint64()>;

    explicit OutboundGroupSessions(Clock clock);

    void restore(const CryptoRecords &records, const QByteArray &pickleKey);

    OutboundGroupSession *find(const QString &roomId);
    bool isExpired(const OutboundGroupSession &session, const RoomEncryptionSettings &settings) const;
    // A fresh session for the room, replacing any other.
    OutboundGroupSession &create(const QString &roomId);
    // Forgets the room's session (a member left): the next message gets a new one.
    void discard(const QString &roomId);

    void markShared(const QString &roomId, const QString &userId, const QString &deviceId, quint32 index);
    // The session encrypted a message: its ratchet moved on.
    void markUsed(const QString &roomId);

    // Pickles what changed since the last call into `out`.
    void collectChanges(CryptoRecords &out, const QByteArray &pickleKey);

private:
    Clock m_clock;
    std::map<QString, OutboundGroupSession> m_sessions; // move-only values
    QSet<QString> m_changed;
    QSet<QString> m_discarded;
};

} // namespace ostrel::matrix::e2ee
