#include "matrix/e2ee/olm_channel.h"

#include "matrix/e2ee/algorithms.h"
#include "matrix/e2ee/device_list.h"
#include "matrix/e2ee/e2ee_log.h"
#include "matrix/e2ee/json_signing.h"
#include "matrix/e2ee/olm_sessions.h"
#include "matrix/e2ee/own_account.h"
#include "matrix/errors/matrix_error.h"

#include <QJsonDocument>

namespace ostrel::matrix::e2ee {

namespace {

constexpr int claimTimeoutMs = 10000;

[[noreturn]] void refuse(const char *why)
{
    throw MatrixError::protocol(QStringLiteral("refused to-device message: ") + QLatin1String(why));
}

QString ed25519Of(const QJsonObject &plaintext, const char *member)
{
    return plaintext.value(QLatin1String(member)).toObject().value(QStringLiteral("ed25519")).toString();
}

} // namespace

OlmChannel::OlmChannel(OwnAccount &account, DeviceList &devices, OlmSessions &sessions)
    : m_account(account)
    , m_devices(devices)
    , m_sessions(sessions)
{
}

std::optional<QJsonObject> OlmChannel::claimBody(const QList<DeviceKeys> &devices) const
{
    QJsonObject users;
    for (const DeviceKeys &device : devices) {
        if (m_sessions.hasSession(device.curve25519Key))
            continue;
        QJsonObject ofUser = users.value(device.userId).toObject();
        ofUser.insert(device.deviceId, signedCurve25519);
        users.insert(device.userId, ofUser);
    }
    if (users.isEmpty())
        return std::nullopt;
    return QJsonObject{{QStringLiteral("one_time_keys"), users}, {QStringLiteral("timeout"), claimTimeoutMs}};
}

void OlmChannel::receiveClaimResponse(const QJsonObject &response)
{
    const QJsonObject users = response.value(QStringLiteral("one_time_keys")).toObject();
    for (auto user = users.begin(); user != users.end(); ++user) {
        const QJsonObject devices = user.value().toObject();
        for (auto device = devices.begin(); device != devices.end(); ++device)
            openSession(user.key(), device.key(), device.value().toObject());
    }
}

void OlmChannel::openSession(const QString &userId, const QString &deviceId, const QJsonObject &claimedKeys)
{
    const DeviceKeys *device = m_devices.device(userId, deviceId);
    if (!device || m_sessions.hasSession(device->curve25519Key))
        return;
    for (auto it = claimedKeys.begin(); it != claimedKeys.end(); ++it) {
        const QJsonObject key = it.value().toObject();
        if (!it.key().startsWith(signedCurve25519 + QLatin1Char(':'))
            || !hasValidSignature(key, userId, keyId(QStringLiteral("ed25519"), deviceId), device->ed25519Key)) {
            qCWarning(lcE2ee) << "ignoring a claimed one-time key without a valid signature:" << userId << deviceId;
            continue;
        }
        m_sessions.add(device->curve25519Key,
                       m_account.olm().createOutboundSession(device->curve25519Key, key.value(QStringLiteral("key")).toString()));
        return;
    }
}

QJsonObject OlmChannel::encrypt(const DeviceKeys &device, const QString &type, const QJsonObject &content)
{
    const QJsonObject plaintext{
        {QStringLiteral("type"), type},
        {QStringLiteral("content"), content},
        {QStringLiteral("sender"), m_account.userId()},
        {QStringLiteral("sender_device"), m_account.deviceId()},
        {QStringLiteral("keys"), QJsonObject{{QStringLiteral("ed25519"), m_account.ed25519Key()}}},
        {QStringLiteral("recipient"), device.userId},
        {QStringLiteral("recipient_keys"), QJsonObject{{QStringLiteral("ed25519"), device.ed25519Key}}},
    };
    const crypto::OlmMessage message =
        m_sessions.encrypt(device.curve25519Key, QJsonDocument(plaintext).toJson(QJsonDocument::Compact));
    const QJsonObject body{{QStringLiteral("type"), int(message.type)}, {QStringLiteral("body"), message.ciphertext}};
    return QJsonObject{
        {QStringLiteral("algorithm"), olmAlgorithm},
        {QStringLiteral("sender_key"), m_account.curve25519Key()},
        {QStringLiteral("ciphertext"), QJsonObject{{device.curve25519Key, body}}},
    };
}

DecryptedToDevice OlmChannel::decrypt(const QJsonObject &event)
{
    const QJsonObject content = event.value(QStringLiteral("content")).toObject();
    if (content.value(QStringLiteral("algorithm")).toString() != olmAlgorithm)
        refuse("not Olm");
    const QString senderKey = content.value(QStringLiteral("sender_key")).toString();
    const QJsonObject mine =
        content.value(QStringLiteral("ciphertext")).toObject().value(m_account.curve25519Key()).toObject();
    const QJsonValue type = mine.value(QStringLiteral("type"));
    if (senderKey.isEmpty() || !type.isDouble() || !mine.value(QStringLiteral("body")).isString())
        refuse("no ciphertext for this device");
    const crypto::OlmMessage message{quint32(type.toInt()), mine.value(QStringLiteral("body")).toString()};
    const QByteArray plaintext = m_sessions.decrypt(senderKey, message, m_account.olm());
    return checkedPlaintext(event.value(QStringLiteral("sender")).toString(), senderKey, plaintext);
}

// The plaintext must name the event's sender, this user and this device's
// key, and its claimed keys must be those of the sending device when known.
DecryptedToDevice OlmChannel::checkedPlaintext(const QString &sender, const QString &senderKey,
                                               const QByteArray &plaintext) const
{
    const QJsonObject json = QJsonDocument::fromJson(plaintext).object();
    DecryptedToDevice decrypted{sender, senderKey, ed25519Of(json, "keys"), QString(),
                                json.value(QStringLiteral("type")).toString(),
                                json.value(QStringLiteral("content")).toObject()};
    if (json.value(QStringLiteral("sender")).toString() != sender)
        refuse("plaintext sender differs");
    if (json.value(QStringLiteral("recipient")).toString() != m_account.userId()
        || ed25519Of(json, "recipient_keys") != m_account.ed25519Key())
        refuse("meant for another device");
    if (decrypted.senderEd25519Key.isEmpty() || decrypted.type.isEmpty())
        refuse("plaintext incomplete");
    const QString claimedDevice = json.value(QStringLiteral("sender_device")).toString();
    const DeviceKeys *claimed = claimedDevice.isEmpty() ? nullptr : m_devices.device(sender, claimedDevice);
    if (claimed && claimed->curve25519Key != senderKey)
        refuse("sender key is not the claimed device's");
    if (const DeviceKeys *device = m_devices.deviceByCurveKey(sender, senderKey)) {
        if (device->ed25519Key != decrypted.senderEd25519Key)
            refuse("claimed Ed25519 key is not the sending device's");
        decrypted.senderDeviceId = device->deviceId;
    }
    return decrypted;
}

} // namespace ostrel::matrix::e2ee
