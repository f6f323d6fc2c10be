#pragma once

#include <QAudioInput>
#include <QMediaCaptureSession>
#include <QMediaRecorder>
#include <QObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace ostrel {

// Lets the media backend encode AAC. GStreamer ranks libav's AAC encoder
// "none", so without this Qt finds no AAC encoder and quietly records
// another codec. Takes effect only when called before Qt's media backend
// first loads; calling it again does nothing.
void prepareAudioEncoding();

// Records the default microphone into an MPEG-4 audio file: AAC-LC at
// 128 kbit/s, 44.1 kHz, two channels, without gain control, echo
// cancellation or noise suppression.
class VoiceRecorder
{
    // The microphone into the encoder: one attempt at recording.
    struct Capture
    {
        Capture();
        QMediaCaptureSession session;
        QAudioInput input;
        QMediaRecorder recorder;
    };

public:
    static constexpr int bitRate = 128000;
    static constexpr int sampleRate = 44100;
    static constexpr int channels = 2;

    VoiceRecorder();
    ~VoiceRecorder();

    static bool hasMicrophone();

    // Ends once the microphone's sound reaches the file; throws
    // std::runtime_error when it cannot start. The media backend at times
    // reports a recording that runs while its source never starts: such an
    // attempt is ended and made again from a new capture session.
    QCoro::Task<> start(QString path);
    // Ends once the file is complete: its path, or none when nothing was
    // written.
    QCoro::Task<std::optional<QString>> stop();
    // The length recorded so far; once stopped, the length of the file. The
    // media backend's own figure can drop to 0 once it has stopped, so the
    // larger of the figures before and after the stop is kept.
    qint64 durationMs() const { return m_stoppedAtMs.value_or(m_capture->recorder.duration()); }

private:
    QCoro::Task<bool> startOnce(Capture &capture);

    std::unique_ptr<Capture> m_capture;
    // Expires with the recorder, for the waits still running then.
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
    QString m_path;
    std::optional<qint64> m_stoppedAtMs;
};

} // namespace ostrel
