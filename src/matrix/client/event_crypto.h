#pragma once

#include "matrix/e2ee/crypto_records.h"
#include "matrix/events/room_event.h"
#include "matrix/sync/sync_response.h"

#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace ostrel::matrix {

// The hook through which end-to-end encryption joins a client. Without one,
// "m.room.encrypted" events stay as they came, and sending into an encrypted
// room fails rather than going out in plain text.
class EventCrypto
{
public:
    virtual ~EventCrypto() = default;

    // Called with each sync answer before its rooms are processed: to-device
    // messages, device lists and one-time key counts.
    virtual void processSync(const SyncResponse &response) = 0;
    // Called once the sync's rooms are processed: the encryption state that
    // the sync changed, to be stored in the sync's own transaction.
    virtual e2ee::CryptoRecords takeSyncChanges() { return {}; }
    // The decrypted form of an "m.room.encrypted" event (its type and content
    // those of the plaintext); when it cannot be decrypted yet, the event
    // itself with the reason in `unreadable`, or nothing.
    virtual std::optional<RoomEvent> decrypt(const RoomEvent &encrypted) = 0;
    // The "m.room.encrypted" content for an event going into `roomId`.
    virtual QCoro::Task<QJsonObject> encrypt(QString roomId, QString type, QJsonObject content) = 0;
    // Whether this account follows the user's device keys and trusts the
    // user through cross-signing.
    virtual bool isUserVerified(const QString &userId) const
    {
        Q_UNUSED(userId);
        return false;
    }
};

} // namespace ostrel::matrix
