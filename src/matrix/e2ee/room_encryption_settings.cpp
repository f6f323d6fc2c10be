/*
 * Reads a room's encryption settings from untyped JSON, replacing unusable rotation periods; a
 * missing algorithm becomes an empty string.
 */
#include "matrix/e2ee/room_encryption_settings.h"

namespace ostrel::matrix::e2ee {

namespace {

qint64 positiveOr(const QJsonValue &value, qint64 fallback)
{
    // A missing, non-numeric or fractional value reads as 0 and so takes the fallback, as -5 does.
    const qint64 number = value.toInteger(0);
    return number > 0 ? number : fallback;
}

} // namespace

RoomEncryptionSettings RoomEncryptionSettings::fromContent(const QJsonObject &content)
{
    return RoomEncryptionSettings{
        content.value(QStringLiteral("algorithm")).toString(),
        positiveOr(content.value(QStringLiteral("rotation_period_ms")), defaultRotationPeriodMs),
        positiveOr(content.value(QStringLiteral("rotation_period_msgs")), defaultRotationPeriodMsgs),
    };
}

} // namespace ostrel::matrix::e2ee
