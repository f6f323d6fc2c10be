#pragma once

#include "matrix/e2ee/to_device_messages.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

namespace ostrel::matrix::e2ee {

// The room keys this device asks its own other devices for
// ("m.room_key_request", in the clear), one request per missing session. A
// forwarded key is accepted only as the answer to one of these; once it
// came, the request is withdrawn from the devices asked.
class OutgoingKeyRequests
{
public:
    OutgoingKeyRequests(QString ownUserId, QString ownDeviceId);

    // A key is missing; asking again for the same session does nothing.
    void add(const QString &roomId, const QString &sessionId, const QString &senderKey);
    bool isAwaited(const QString &roomId, const QString &sessionId) const;
    // The key came: the request ends, and its withdrawal is to be sent.
    void fulfil(const QString &roomId, const QString &sessionId);

    // The requests not sent yet, to `devices` (own verified devices; the
    // requests wait while there is none), and the withdrawals due; one
    // batch per request, since a batch holds one message per device.
    QList<ToDeviceMessages> takeMessages(const QStringList &devices);

private:
    using Key = std::pair<QString, QString>; // room id, session id
    struct Request
    {
        QString requestId;
        QString senderKey;
        QStringList askedDevices;
    };

    QString m_ownUserId;
    QString m_ownDeviceId;
    QHash<Key, Request> m_requests;
    QList<Request> m_withdrawals;
    QList<Key> m_unsent;
};

} // namespace ostrel::matrix::e2ee
