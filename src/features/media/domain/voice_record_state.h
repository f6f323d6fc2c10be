#pragma once

#include <QObject>
#include <QString>

namespace ostrel {

namespace VoiceRecordStatusNs {
Q_NAMESPACE
// Failed: the send failed; the recording is kept to send again or discard.
// Refused: too little was recorded to send; nothing is kept, and the reason
// shows until dismissed.
enum class VoiceRecordStatus { Idle, Recording, Uploading, Failed, Refused };
Q_ENUM_NS(VoiceRecordStatus)
} // namespace VoiceRecordStatusNs
using VoiceRecordStatusNs::VoiceRecordStatus;

// A room's voice recording as the composer shows it: whole seconds recorded
// while recording, the reason while failed or refused.
struct VoiceRecordState
{
    VoiceRecordStatus status = VoiceRecordStatus::Idle;
    int durationSeconds = 0;
    QString error;

    bool operator==(const VoiceRecordState &) const = default;
};

} // namespace ostrel
