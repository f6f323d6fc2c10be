#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>

namespace ostrel::matrix::e2ee {

// To-device messages of one event type for PUT /sendToDevice/{type}/{txnId}.
struct ToDeviceMessages
{
    QString eventType;
    QHash<QString, QHash<QString, QJsonObject>> messages; // user id -> device id -> content

    bool isEmpty() const { return messages.isEmpty(); }
    void add(const QString &userId, const QString &deviceId, const QJsonObject &content)
    {
        messages[userId].insert(deviceId, content);
    }
    // {"messages": {user: {device: content}}}
    QJsonObject body() const;
};

} // namespace ostrel::matrix::e2ee
