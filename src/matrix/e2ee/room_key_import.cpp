/*
 * Turns a decrypted to-device event into an inbound Megolm session and offers it to the session
 * store. The origin is worked out first, then the key is parsed and checked against the session id
 * the event names. Any refusal yields nothing, and crypto errors are caught here and do not reach
 * the caller.
 */
#include "matrix/e2ee/room_key_import.h"

#include "matrix/crypto/crypto_error.h"
#include "matrix/e2ee/algorithms.h"
#include "matrix/e2ee/e2ee_log.h"
#include "matrix/e2ee/inbound_group_sessions.h"
#include "matrix/e2ee/olm_channel.h"

#include <QJsonArray>

namespace ostrel::matrix::e2ee {

namespace {

QString text(const QJsonObject &content, const char *member)
{
    return content.value(QLatin1String(member)).toString();
}

std::optional<GroupSessionOrigin> originOf(const DecryptedToDevice &event, const QString &ownUserId)
{
    const QJsonObject &content = event.content;
    // A direct key takes its sender keys from the Olm channel, not from the content.
    if (event.type == roomKeyEventType)
        return GroupSessionOrigin{text(content, "room_id"), event.senderCurveKey, event.senderEd25519Key, false, {}};
    // A forwarded key's original sender keys are only the forwarder's word, so only this user's
    // own identified devices may supply them.
    if (event.sender != ownUserId || event.senderDeviceId.isEmpty()) {
        qCWarning(lcE2ee) << "refusing a forwarded room key from" << event.sender << "not from a known own device";
        return std::nullopt;
    }
    QStringList chain;
    for (const QJsonValue &key : content.value(QStringLiteral("forwarding_curve25519_key_chain")).toArray())
        chain.append(key.toString());
    // The forwarder joins the end of the chain: [A] received from B is kept as [A, B].
    chain.append(event.senderCurveKey);
    return GroupSessionOrigin{text(content, "room_id"), text(content, "sender_key"),
                              text(content, "sender_claimed_ed25519_key"), true, chain};
}

crypto::MegolmInboundSession sessionOf(const DecryptedToDevice &event)
{
    const QString key = text(event.content, "session_key");
    // The two event types carry the key in different formats, so each needs its own parser.
    return event.type == roomKeyEventType ? crypto::MegolmInboundSession::fromSessionKey(key)
                                          : crypto::MegolmInboundSession::fromExportedKey(key);
}

} // namespace

std::optional<GroupSessionRef> importRoomKey(InboundGroupSessions &sessions, const DecryptedToDevice &event,
                                             const QString &ownUserId)
{
    if (text(event.content, "algorithm") != megolmAlgorithm)
        return std::nullopt;
    std::optional<GroupSessionOrigin> origin = originOf(event, ownUserId);
    const QString sessionId = text(event.content, "session_id");
    if (!origin || origin->roomId.isEmpty() || origin->senderKey.isEmpty() || origin->claimedEd25519Key.isEmpty())
        return std::nullopt;
    try {
        crypto::MegolmInboundSession session = sessionOf(event);
        // The id comes from the key itself, so a key cannot be filed under another session's name.
        if (session.sessionId() != sessionId) {
            qCWarning(lcE2ee) << "refusing a room key whose session id is not the one it names";
            return std::nullopt;
        }
        // Copied now because the next line moves the origin away.
        const QString roomId = origin->roomId;
        if (!sessions.add(std::move(*origin), std::move(session)))
            return std::nullopt;
        return GroupSessionRef{roomId, sessionId};
    } catch (const crypto::CryptoError &error) {
        qCWarning(lcE2ee) << "refusing a malformed room key:" << error.what();
        return std::nullopt;
    }
}

} // namespace ostrel::matrix::e2ee
