/*
 * Builds the JSON body for sending to-device messages by nesting the hash as user, device and
 * content; with no messages, "messages" is an empty object.
 */
#include "matrix/e2ee/to_device_messages.h"

namespace ostrel::matrix::e2ee {

QJsonObject ToDeviceMessages::body() const
{
    QJsonObject users;
    for (auto user = messages.begin(); user != messages.end(); ++user) {
        QJsonObject devices;
        for (auto device = user->begin(); device != user->end(); ++device)
            devices.insert(device.key(), device.value());
        users.insert(user.key(), devices);
    }
    return QJsonObject{{QStringLiteral("messages"), users}};
}

} // namespace ostrel::matrix::e2ee
