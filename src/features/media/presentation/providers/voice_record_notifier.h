#pragma once

#include "core/providers/provider_container.h"
#include "core/utils/logger.h"
#include "features/media/data/voice_recorder.h"
#include "features/media/domain/voice_record_state.h"

#include <QObject>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <map>
#include <memory>

namespace ostrel {

// Voice messages per room: recording from the microphone into
// "voice_<ms since the epoch>.m4a" in the temporary folder, one tick a
// second, then sending through the room's backend with the recording's
// length, or discarding. The file is deleted once sent or discarded; a
// failed send keeps it (status Failed) to send again or discard. A recording
// shorter than `minimumDurationMs` (the microphone gave nothing, or the user
// stopped at once) is never sent: its file is deleted and the room shows
// why (status Refused) until dismissed; so does a recording that could not
// start. A room records only while idle.
// Several rooms may record at once.
class VoiceRecordNotifier : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 minimumDurationMs = 1000;

    explicit VoiceRecordNotifier(ProviderContainer &container, QObject *parent = nullptr);
    ~VoiceRecordNotifier() override;

    VoiceRecordState state(const QString &roomId) const;
    // The file of the room's recording, empty when there is none.
    QString recordingPath(const QString &roomId) const;
    // The length the microphone gave so far, 0 when the room is not
    // recording: the ticks count wall time, which can run ahead of it.
    qint64 recordedMs(const QString &roomId) const;

    Q_INVOKABLE void start(const QString &roomId) { startRecording(roomId); }
    Q_INVOKABLE void stop(const QString &roomId) { stopAndSend(roomId); }
    Q_INVOKABLE void cancel(const QString &roomId) { discard(roomId); }
    // Sends a failed recording again.
    Q_INVOKABLE void retry(const QString &roomId);

    // Each ends when its step is done; failures are logged, never thrown.
    QCoro::Task<> startRecording(QString roomId);
    QCoro::Task<> stopAndSend(QString roomId);
    // Stops the room's recording and deletes its file, or dismisses a
    // refused one; a recording being sent is left alone.
    QCoro::Task<> discard(QString roomId);

Q_SIGNALS:
    void stateChanged(const QString &roomId);

private:
    struct Recording
    {
        std::unique_ptr<VoiceRecorder> recorder;
        std::unique_ptr<QTimer> tick;
        QString path;
        qint64 durationMs = 0;
        VoiceRecordState state;
    };

    void setState(const QString &roomId, VoiceRecordState state);
    QCoro::Task<> send(QString roomId);
    // Deletes the room's file and shows why nothing was sent.
    void refuse(const QString &roomId, const QString &reason);
    // Drops the room's recording and deletes its file.
    void forget(const QString &roomId);

    ProviderContainer &m_container;
    std::map<QString, Recording> m_rooms;
    Logger m_log{QStringLiteral("MediaProviders")};
};

} // namespace ostrel
