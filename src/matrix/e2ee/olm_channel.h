#pragma once

#include "matrix/e2ee/device_keys.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace ostrel::matrix::e2ee {

class DeviceList;
class OlmSessions;
class OwnAccount;

// A to-device event decrypted from Olm, with who sent it.
struct DecryptedToDevice
{
    QString sender;           // the event's sender, which the plaintext confirmed
    QString senderCurveKey;   // the Olm sender key: the sending device's identity
    QString senderEd25519Key; // the Ed25519 key that device claimed
    // The sending device when the device list knows it (its keys then match
    // both of the above); empty otherwise.
    QString senderDeviceId;
    QString type;
    QJsonObject content;
};

// Olm-encrypted to-device messages ("m.room.encrypted" with
// m.olm.v1.curve25519-aes-sha2) between this device and others, and the
// /keys/claim exchange that opens sessions for them.
class OlmChannel
{
public:
    OlmChannel(OwnAccount &account, DeviceList &devices, OlmSessions &sessions);

    // The /keys/claim body for those of `devices` without an Olm session;
    // nothing when all have one.
    std::optional<QJsonObject> claimBody(const QList<DeviceKeys> &devices) const;
    // Opens a session with each device whose claimed key carries a valid
    // signature by that device; other keys are ignored.
    void receiveClaimResponse(const QJsonObject &response);

    // The content of an "m.room.encrypted" to-device event carrying `type`
    // and `content` to `device`; throws a protocol MatrixError when there is
    // no session with it.
    QJsonObject encrypt(const DeviceKeys &device, const QString &type, const QJsonObject &content);
    // Decrypts an "m.room.encrypted" to-device event and checks that it was
    // meant for this device and that the sender's keys agree with what the
    // device list knows. Throws a protocol MatrixError saying why otherwise.
    DecryptedToDevice decrypt(const QJsonObject &event);

private:
    void openSession(const QString &userId, const QString &deviceId, const QJsonObject &claimedKeys);
    DecryptedToDevice checkedPlaintext(const QString &sender, const QString &senderKey, const QByteArray &plaintext) const;

    OwnAccount &m_account;
    DeviceList &m_devices;
    OlmSessions &m_sessions;
};

} // namespace ostrel::matrix::e2ee
