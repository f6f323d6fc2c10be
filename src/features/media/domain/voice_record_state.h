#pragma once

#include <QObject>
#include <QString>

namespace ostrel {

namespace VoiceRecordStatusNs {
Q_NAMESPACE
// Failed: the send failed; the recording is kept to send again or discard.
enum class VoiceRecordStatus { Idle, Recording, Uploading, Failed };
Q_ENUM_NS(VoiceRecordStatus)
} // namespace VoiceRecordStatusNs
using VoiceRecordStatusNs::VoiceRecordStatus;

// A room's voice recording as the composer shows it: whole seconds recorded
// while recording, the reason while failed.
struct VoiceRecordState
{
    VoiceRecordStatus status = VoiceRecordStatus::Idle;
    int durationSeconds = 0;
    QString error;

    bool operator==(const VoiceRecordState &) const = default;
};

} // namespace ostrel
