#pragma once

#include "matrix/e2ee/olm_channel.h"
#include "matrix/e2ee/to_device_messages.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace ostrel::matrix::e2ee {
class CryptoMachine;
}

namespace ostrel::matrix::trust {

inline const QString secretRequestEventType = QStringLiteral("m.secret.request");
inline const QString secretSendEventType = QStringLiteral("m.secret.send");

// A secret another own device sent in answer to a request of this one.
struct SharedSecret
{
    QString name;
    QByteArray secret;
};

// Sharing the cross-signing keys and the key backup's key between the
// devices of this user. They go only to an own device that is verified
// (interactively or by cross-signing), always Olm-encrypted; a request waits
// while there is no Olm session with the asking device. This device asks
// its other devices for those it lacks, takes an answer only from a verified
// own device for a request it still awaits, and then withdraws the request
// from the others.
class SecretSharing
{
public:
    explicit SecretSharing(e2ee::CryptoMachine &machine);

    // The secrets shared: the three cross-signing keys and the backup key.
    static const QStringList &names();

    // An "m.secret.request" (a request or its withdrawal), clear or decrypted.
    void receiveRequest(const QString &sender, const QJsonObject &content);
    bool hasWaitingRequests() const { return !m_waiting.isEmpty(); }
    // The "m.secret.send" answers that can go now, one message per device;
    // requests from devices that are not trusted, or for secrets this device
    // does not hold, are dropped.
    QList<e2ee::ToDeviceMessages> answer();

    // Requests to every other own device for the shared secrets this device
    // neither holds nor awaits already, one batch each.
    QList<e2ee::ToDeviceMessages> requestMissing();
    // An "m.secret.send" decrypted from Olm: its secret when it answers an
    // awaited request from a trusted own device, else nothing.
    std::optional<SharedSecret> receiveSecret(const e2ee::DecryptedToDevice &event);
    // The withdrawals of requests answered since the last call.
    QList<e2ee::ToDeviceMessages> takeWithdrawals();

private:
    struct Request
    {
        QString deviceId;
        QString requestId;
        QString name;
    };

    bool isTrustedOwnDevice(const QString &userId, const QString &deviceId) const;
    QJsonObject requestContent(const QString &action, const QString &requestId) const;
    e2ee::ToDeviceMessages toEveryOwnDevice(const QJsonObject &content) const;

    e2ee::CryptoMachine &m_machine;
    QList<Request> m_waiting;           // other devices' requests
    QHash<QString, QString> m_awaited;  // our request id -> secret name
    QList<e2ee::ToDeviceMessages> m_withdrawals;
};

} // namespace ostrel::matrix::trust
