/*
 * Exchanges the user's cross-signing and backup keys with their other devices, as queues of
 * messages that the caller sends. Incoming requests gather in a waiting list until answer() sends,
 * drops or keeps each one. In the other direction, requestMissing() notes each request id with its
 * secret's name, receiveSecret() accepts only an answer to such an id and queues a withdrawal, and
 * takeWithdrawals() hands those out. Received secrets are returned, not stored: the caller must
 * give them to the machine.
 */
#include "matrix/trust/secret_sharing.h"

#include "matrix/e2ee/base64.h"
#include "matrix/e2ee/crypto_machine.h"
#include "matrix/e2ee/e2ee_log.h"
#include "matrix/errors/matrix_error.h"
#include "matrix/trust/secret_storage.h"

#include <QUuid>

#include <utility>

namespace ostrel::matrix::trust {

namespace {

const QString requestAction = QStringLiteral("request");
const QString withdrawalAction = QStringLiteral("request_cancellation");
const QString everyDevice = QStringLiteral("*");

QString text(const QJsonObject &content, const char *member)
{
    return content.value(QLatin1String(member)).toString();
}

} // namespace

SecretSharing::SecretSharing(e2ee::CryptoMachine &machine)
    : m_machine(machine)
{
}

const QStringList &SecretSharing::names()
{
    static const QStringList shared{secret_storage::masterKeyName, secret_storage::selfSigningKeyName,
                                    secret_storage::userSigningKeyName, secret_storage::backupKeyName};
    return shared;
}

// This device itself is excluded, and so is an empty device id, which a request without that
// member would give.
bool SecretSharing::isTrustedOwnDevice(const QString &userId, const QString &deviceId) const
{
    return userId == m_machine.userId() && !deviceId.isEmpty() && deviceId != m_machine.deviceId()
        && m_machine.isDeviceVerified(userId, deviceId);
}

void SecretSharing::receiveRequest(const QString &sender, const QJsonObject &content)
{
    const Request request{text(content, "requesting_device_id"), text(content, "request_id"), text(content, "name")};
    // Requests are sent to all of the user's devices, so this device's own may come back to it;
    // they are ignored here. Whether the asking device is verified is decided later, in answer().
    if (sender != m_machine.userId() || request.deviceId == m_machine.deviceId() || request.requestId.isEmpty())
        return;
    // Runs before the action is looked at, because it serves two cases: a withdrawal deletes the
    // waiting request, and a repeated request replaces it instead of being answered twice.
    m_waiting.removeIf([&request](const Request &other) {
        return other.deviceId == request.deviceId && other.requestId == request.requestId;
    });
    if (text(content, "action") != requestAction)
        return;
    if (!names().contains(request.name)) {
        qCInfo(lcE2ee) << "ignoring a request for the secret" << request.name << "from" << request.deviceId;
        return;
    }
    m_waiting.append(request);
}

QList<e2ee::ToDeviceMessages> SecretSharing::answer()
{
    QList<e2ee::ToDeviceMessages> answers;
    QList<Request> waiting;
    for (const Request &request : std::as_const(m_waiting)) {
        const std::optional<QByteArray> secret = m_machine.privateKey(request.name);
        // A dropped request is not kept for later: a device that is verified only afterwards has
        // to ask again.
        if (!secret || !isTrustedOwnDevice(m_machine.userId(), request.deviceId)) {
            qCInfo(lcE2ee) << "refusing the secret" << request.name << "to" << request.deviceId;
            continue;
        }
        // The secret as secret storage keeps it: unpadded base64.
        const QJsonObject content{{QStringLiteral("request_id"), request.requestId},
                                  {QStringLiteral("secret"), e2ee::unpaddedBase64(*secret)}};
        try {
            answers.append(m_machine.encryptToDevice(m_machine.userId(), request.deviceId, secretSendEventType, content));
        } catch (const MatrixError &) {
            waiting.append(request); // no Olm session with it yet
        }
    }
    // Only the requests that could not be encrypted stay for the next call; answered and refused
    // ones are gone.
    m_waiting = waiting;
    return answers;
}

// Holds just what a withdrawal needs. requestMissing adds the secret's name for a request.
QJsonObject SecretSharing::requestContent(const QString &action, const QString &requestId) const
{
    return {{QStringLiteral("action"), action},
            {QStringLiteral("requesting_device_id"), m_machine.deviceId()},
            {QStringLiteral("request_id"), requestId}};
}

QList<e2ee::ToDeviceMessages> SecretSharing::requestMissing()
{
    QList<e2ee::ToDeviceMessages> requests;
    const QStringList awaited = m_awaited.values();
    for (const QString &name : names()) {
        // Skipping awaited names makes repeated calls harmless: with the backup key already asked
        // for, a second call sends no new request for it.
        if (m_machine.privateKey(name) || awaited.contains(name))
            continue;
        const QString requestId = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QJsonObject content = requestContent(requestAction, requestId);
        content.insert(QStringLiteral("name"), name);
        requests.append(toEveryOwnDevice(content));
        m_awaited.insert(requestId, name);
    }
    return requests;
}

e2ee::ToDeviceMessages SecretSharing::toEveryOwnDevice(const QJsonObject &content) const
{
    e2ee::ToDeviceMessages messages{secretRequestEventType, {}};
    messages.add(m_machine.userId(), everyDevice, content);
    return messages;
}

std::optional<SharedSecret> SecretSharing::receiveSecret(const e2ee::DecryptedToDevice &event)
{
    const QString requestId = text(event.content, "request_id");
    // A refused answer leaves the awaited entry in place, so a verified device can still answer
    // the same request.
    if (!m_awaited.contains(requestId) || !isTrustedOwnDevice(event.sender, event.senderDeviceId)) {
        qCWarning(lcE2ee) << "refusing a secret from" << event.sender << event.senderDeviceId
                          << ": not the answer of a verified own device to our request";
        return std::nullopt;
    }
    // The name comes from this device's own record, not from the event, so the sender cannot
    // choose which secret it fills.
    const QString name = m_awaited.take(requestId);
    m_withdrawals.append(toEveryOwnDevice(requestContent(withdrawalAction, requestId)));
    const std::optional<QByteArray> secret = e2ee::decodeBase64(text(event.content, "secret"));
    // The request is already taken off the list by now, so after a malformed secret requestMissing
    // can ask again under a new id.
    if (!secret)
        return std::nullopt;
    return SharedSecret{name, *secret};
}

QList<e2ee::ToDeviceMessages> SecretSharing::takeWithdrawals()
{
    // The list is emptied as it is returned, so a withdrawal is handed out once and the caller
    // must send it.
    return std::exchange(m_withdrawals, {});
}

} // namespace ostrel::matrix::trust
