#pragma once

#include <QJsonObject>
#include <QString>

namespace ostrel::matrix::e2ee {

// A room's "m.room.encryption" state: the algorithm and when a sender's
// Megolm session must be replaced.
struct RoomEncryptionSettings
{
    static constexpr qint64 defaultRotationPeriodMs = 7LL * 24 * 60 * 60 * 1000; // one week
    static constexpr qint64 defaultRotationPeriodMsgs = 100;

    QString algorithm;
    qint64 rotationPeriodMs = defaultRotationPeriodMs;
    qint64 rotationPeriodMsgs = defaultRotationPeriodMsgs;

    // Reads the event's content; missing or non-positive periods take their
    // defaults.
    static RoomEncryptionSettings fromContent(const QJsonObject &content);
};

} // namespace ostrel::matrix::e2ee
