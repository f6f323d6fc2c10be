#include "features/media/data/voice_recorder.h"

#include <QAudioDevice>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QUrl>

#include <QCoro/QCoroTimer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <stdexcept>

namespace ostrel {

namespace {

constexpr int stateChangeTimeoutMs = 15000;
// How long an attempt may run before the microphone's first sound, and how
// many attempts are made.
constexpr int firstSoundTimeoutMs = 5000;
constexpr int startAttempts = 3;

// Whether `reached` came within `timeoutMs`, looking every few
// milliseconds. Throws when the recorder reports an error, or when it was
// destroyed meanwhile (`alive` expired): nothing of it is touched then.
QCoro::Task<bool> reachedWithin(const QMediaRecorder &recorder, std::weak_ptr<const bool> alive, std::function<bool()> reached,
                                int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!reached()) {
        if (recorder.error() != QMediaRecorder::NoError)
            throw std::runtime_error(recorder.errorString().toStdString());
        if (deadline.hasExpired())
            co_return false;
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        if (alive.expired())
            throw std::runtime_error("the recorder was closed");
    }
    co_return true;
}

// As reachedWithin, throwing `what` after the time-out of a state change.
// (Each argument of an awaited call is named first: GCC 12 destroys some
// temporaries of a coroutine twice.)
QCoro::Task<> waitFor(const QMediaRecorder &recorder, std::weak_ptr<const bool> alive, std::function<bool()> reached, QString what)
{
    const bool inTime = co_await reachedWithin(recorder, alive, reached, stateChangeTimeoutMs);
    if (!inTime)
        throw std::runtime_error(what.toStdString());
}

} // namespace

void prepareAudioEncoding()
{
    static const bool prepared = [] {
        const QByteArray rank = "avenc_aac:PRIMARY";
        QByteArray ranks = qgetenv("GST_PLUGIN_FEATURE_RANK");
        if (!ranks.contains("avenc_aac"))
            qputenv("GST_PLUGIN_FEATURE_RANK", ranks.isEmpty() ? rank : ranks + ',' + rank);
        return true;
    }();
    Q_UNUSED(prepared);
}

VoiceRecorder::Capture::Capture()
{
    input.setDevice(QMediaDevices::defaultAudioInput());
    session.setAudioInput(&input);
    session.setRecorder(&recorder);
    QMediaFormat format(QMediaFormat::MPEG4);
    format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
    recorder.setMediaFormat(format);
    recorder.setEncodingMode(QMediaRecorder::ConstantBitRateEncoding);
    recorder.setAudioBitRate(bitRate);
    recorder.setAudioSampleRate(sampleRate);
    recorder.setAudioChannelCount(channels);
}

VoiceRecorder::VoiceRecorder()
{
    prepareAudioEncoding();
    m_capture = std::make_unique<Capture>();
}

VoiceRecorder::~VoiceRecorder() = default;

bool VoiceRecorder::hasMicrophone()
{
    prepareAudioEncoding();
    return !QMediaDevices::defaultAudioInput().isNull();
}

QCoro::Task<> VoiceRecorder::start(QString path)
{
    QMediaFormat format(QMediaFormat::MPEG4);
    if (!format.supportedAudioCodecs(QMediaFormat::Encode).contains(QMediaFormat::AudioCodec::AAC))
        throw std::runtime_error("this system has no AAC encoder");
    m_path = path;
    m_stoppedAtMs.reset();
    for (int attempt = 1; attempt <= startAttempts; ++attempt) {
        if (attempt > 1)
            m_capture = std::make_unique<Capture>();
        const bool started = co_await startOnce(*m_capture);
        if (started)
            co_return;
    }
    throw std::runtime_error("the microphone gave no sound");
}

// Whether sound reached the file in time; an attempt without any is ended
// and its file deleted.
QCoro::Task<bool> VoiceRecorder::startOnce(Capture &capture)
{
    QMediaRecorder &recorder = capture.recorder;
    const std::weak_ptr<const bool> alive = m_alive;
    recorder.setOutputLocation(QUrl::fromLocalFile(m_path));
    recorder.record();
    const std::function<bool()> recording = [&recorder] { return recorder.recorderState() == QMediaRecorder::RecordingState; };
    const QString notStarted = QStringLiteral("the recording did not start");
    co_await waitFor(recorder, alive, recording, notStarted);
    const std::function<bool()> sounding = [&recorder] { return recorder.duration() > 0; };
    const bool sounded = co_await reachedWithin(recorder, alive, sounding, firstSoundTimeoutMs);
    if (sounded)
        co_return true;
    recorder.stop();
    const std::function<bool()> stopped = [&recorder] { return recorder.recorderState() == QMediaRecorder::StoppedState; };
    const QString notEnded = QStringLiteral("the recording did not end");
    co_await waitFor(recorder, alive, stopped, notEnded);
    QFile::remove(recorder.actualLocation().toLocalFile());
    co_return false;
}

QCoro::Task<std::optional<QString>> VoiceRecorder::stop()
{
    QMediaRecorder &recorder = m_capture->recorder;
    const qint64 beforeStopMs = recorder.duration();
    recorder.stop();
    const std::function<bool()> stopped = [&recorder] { return recorder.recorderState() == QMediaRecorder::StoppedState; };
    const QString failure = QStringLiteral("the recording did not end");
    const std::weak_ptr<const bool> alive = m_alive;
    co_await waitFor(recorder, alive, stopped, failure);
    // The last buffers may still add to the figure as the file is finished.
    m_stoppedAtMs = std::max(beforeStopMs, recorder.duration());
    // The backend adds its own suffix for the container (".mp4") to a name
    // that lacks it; the recording keeps the name it was given.
    const QString written = recorder.actualLocation().toLocalFile();
    if (written.isEmpty() || QFileInfo(written).size() == 0)
        co_return std::nullopt;
    if (written != m_path && (!QFile::rename(written, m_path) || QFileInfo(m_path).size() == 0)) {
        QFile::remove(written);
        throw std::runtime_error("the recording could not be named " + m_path.toStdString());
    }
    co_return m_path;
}

} // namespace ostrel
