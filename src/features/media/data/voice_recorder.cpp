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

// Waits, looking every few milliseconds, until `reached` or the recorder
// reports an error; throws on the error or after the time-out.
QCoro::Task<> waitFor(const QMediaRecorder &recorder, std::function<bool()> reached, QString what)
{
    const QDeadlineTimer deadline(stateChangeTimeoutMs);
    while (!reached()) {
        if (recorder.error() != QMediaRecorder::NoError)
            throw std::runtime_error(recorder.errorString().toStdString());
        if (deadline.hasExpired())
            throw std::runtime_error(what.toStdString());
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    }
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

VoiceRecorder::VoiceRecorder()
{
    prepareAudioEncoding();
    m_input.setDevice(QMediaDevices::defaultAudioInput());
    m_session.setAudioInput(&m_input);
    m_session.setRecorder(&m_recorder);
    QMediaFormat format(QMediaFormat::MPEG4);
    format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
    m_recorder.setMediaFormat(format);
    m_recorder.setEncodingMode(QMediaRecorder::ConstantBitRateEncoding);
    m_recorder.setAudioBitRate(bitRate);
    m_recorder.setAudioSampleRate(sampleRate);
    m_recorder.setAudioChannelCount(channels);
}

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
    m_recorder.setOutputLocation(QUrl::fromLocalFile(path));
    m_recorder.record();
    const QMediaRecorder &recorder = m_recorder;
    const std::function<bool()> recording = [&recorder] { return recorder.recorderState() == QMediaRecorder::RecordingState; };
    const QString failure = QStringLiteral("the recording did not start");
    co_await waitFor(recorder, recording, failure);
}

QCoro::Task<std::optional<QString>> VoiceRecorder::stop()
{
    const qint64 beforeStopMs = m_recorder.duration();
    m_recorder.stop();
    const QMediaRecorder &recorder = m_recorder;
    const std::function<bool()> stopped = [&recorder] { return recorder.recorderState() == QMediaRecorder::StoppedState; };
    const QString failure = QStringLiteral("the recording did not end");
    co_await waitFor(recorder, stopped, failure);
    // The last buffers may still add to the figure as the file is finished.
    m_stoppedAtMs = std::max(beforeStopMs, m_recorder.duration());
    // The backend adds its own suffix for the container (".mp4") to a name
    // that lacks it; the recording keeps the name it was given.
    const QString written = m_recorder.actualLocation().toLocalFile();
    if (written.isEmpty() || QFileInfo(written).size() == 0)
        co_return std::nullopt;
    if (written != m_path && (!QFile::rename(written, m_path) || QFileInfo(m_path).size() == 0)) {
        QFile::remove(written);
        throw std::runtime_error("the recording could not be named " + m_path.toStdString());
    }
    co_return m_path;
}

} // namespace ostrel
