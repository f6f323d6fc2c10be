/*
 * Drives one libmpv handle and mirrors its state in Qt properties. Setters store the wanted value,
 * pass it to mpv and signal the change. In the other direction, mpv's wake-up callback queues
 * processEvents on this object's thread, where handle sorts the events and updates position,
 * duration, pause, loaded and error. Loading goes through load, called by setSource and
 * setOutputReady, and does nothing until the output is ready.
 */
#include "core/media/mpv_player.h"

#include "core/media/media_engine.h"

#include <QFileInfo>

#include <mpv/client.h>

#include <stdexcept>
#include <utility>

namespace ostrel {

namespace {

// Ids handed to mpv_observe_property; they come back as reply_userdata, so onPropertyChange can
// switch on a number instead of comparing names.
enum Observed : quint64 { PauseProperty = 1, TimePosProperty, DurationProperty, EofProperty };

constexpr auto loadHook = "on_load";

// Rounds to the nearest millisecond: 1.2346 s is 1234.6, plus 0.5 is 1235.1, cut to 1235. Negative
// times give 0.
qint64 toMilliseconds(double seconds)
{
    return seconds > 0 ? static_cast<qint64>(seconds * 1000.0 + 0.5) : 0;
}

// Throws on a refused option, so configure stops before mpv_initialize and the player does not run
// with a restriction missing.
void setOption(mpv_handle *handle, const char *name, const char *value)
{
    if (const int status = mpv_set_option_string(handle, name, value); status < 0)
        throw std::runtime_error(std::string("libmpv option ") + name + ": " + mpv_error_string(status));
}

} // namespace

MpvPlayer::MpvPlayer(Output output, QObject *parent) : QObject(parent)
{
    try {
        configure(output);
    } catch (const std::exception &failure) {
        // libmpv is missing or refused to start: every source ends in this.
        m_startError = QString::fromUtf8(failure.what());
    }
}

MpvPlayer::~MpvPlayer()
{
    // mpv calls the wake-up callback under the lock this takes: once it
    // returns, no call can reach this object any more.
    mpv_set_wakeup_callback(m_handle.get(), nullptr, nullptr);
    // The renderer may share the handle and outlive this object, so playback is ended here and not
    // left to the handle's destruction.
    mpv_command_string(m_handle.get(), "stop");
}

void MpvPlayer::configure(Output output)
{
    // Comes before mpv_create because it also sets the numeric locale that libmpv requires.
    ensureMediaEngineInitialized();
    // The last owner destroys the handle, be it this player or a renderer. shared_ptr runs its
    // deleter for a null pointer too, which mpv_terminate_destroy accepts.
    m_handle = std::shared_ptr<mpv_handle>(mpv_create(), &mpv_terminate_destroy);
    if (!m_handle)
        throw std::runtime_error("libmpv: mpv_create failed");
    mpv_handle *handle = m_handle.get();
    // Nothing of the user's or the system's mpv set-up, no code it would
    // run, and no network: only the file this player is given.
    for (const auto &[name, value] : {std::pair{"config", "no"},
                                      {"load-scripts", "no"},
                                      {"ytdl", "no"},
                                      {"input-default-bindings", "no"},
                                      {"input-vo-keyboard", "no"},
                                      {"osc", "no"},
                                      {"terminal", "no"},
                                      {"access-references", "no"},
                                      {"load-unsafe-playlists", "no"},
                                      {"demuxer-lavf-o", "protocol_whitelist=file"},
                                      {"idle", "yes"},
                                      {"keep-open", "yes"},
                                      {"audio-fallback-to-null", "yes"},
                                      {"hwdec", "no"},
                                      {"gpu-hwdec-interop", "no"}})
        setOption(handle, name, value);
    // "libmpv" hands frames to the render API instead of opening a window. A sound player also
    // turns the video track off, so cover art or pictures are not decoded.
    setOption(handle, "vo", output == Output::Video ? "libmpv" : "null");
    if (output == Output::Sound)
        setOption(handle, "vid", "no");
    if (const int status = mpv_initialize(handle); status < 0)
        throw std::runtime_error(std::string("libmpv: ") + mpv_error_string(status));
    mpv_observe_property(handle, PauseProperty, "pause", MPV_FORMAT_FLAG);
    mpv_observe_property(handle, TimePosProperty, "time-pos", MPV_FORMAT_DOUBLE);
    mpv_observe_property(handle, DurationProperty, "duration", MPV_FORMAT_DOUBLE);
    mpv_observe_property(handle, EofProperty, "eof-reached", MPV_FORMAT_FLAG);
    // Makes mpv pause before opening each file until onHook lets it go on.
    mpv_hook_add(handle, 0, loadHook, 0);
    // mpv calls this from a thread of its own and forbids calls to its API there, so it only
    // queues the work. With self as context, Qt drops queued calls once the player is destroyed.
    mpv_set_wakeup_callback(handle, [](void *player) {
        auto *self = static_cast<MpvPlayer *>(player);
        QMetaObject::invokeMethod(self, [self] { self->processEvents(); }, Qt::QueuedConnection);
    }, this);
    // Sound needs nothing to draw on, so its gate opens at once; a video player waits for
    // setOutputReady.
    m_outputReady = output == Output::Sound;
}

bool MpvPlayer::isPlayableSource(const QString &source)
{
    return source.startsWith(QLatin1Char('/')) && QFileInfo(source).isFile();
}

void MpvPlayer::setSource(const QString &source)
{
    if (source == m_source)
        return;
    // Stored before load, which reads it, and before the hook, which compares the file being
    // opened with it.
    m_source = source;
    Q_EMIT sourceChanged();
    load();
}

void MpvPlayer::setOutputReady()
{
    if (m_outputReady)
        return;
    m_outputReady = true;
    load();
}

void MpvPlayer::setOutputLost()
{
    if (!m_outputReady)
        return;
    m_outputReady = false;
    // Only a loaded file has an end to excuse and a place to return to. The place is saved now
    // because setLoaded resets m_position when the file ends.
    m_outputLossEnding = m_loaded;
    m_resumeAt = m_loaded ? m_position : 0;
}

void MpvPlayer::load()
{
    if (!m_outputReady)
        return;
    if (m_source.isEmpty()) {
        unload();
        setError({});
        return;
    }
    if (!isPlayableSource(m_source)) {
        unload();
        setError(tr("Not a local file: %1").arg(m_source));
        return;
    }
    if (!m_startError.isEmpty()) {
        setError(m_startError);
        return;
    }
    setError({});
    // Sent before the file, so that one loaded into a paused player does not start to play.
    setFlag("pause", m_paused);
    const QByteArray path = m_source.toUtf8();
    // A saved place of 83450 ms gives "start=83.450". It is cleared after use so that the next
    // source does not begin there.
    const QByteArray start = "start=" + QByteArray::number(m_resumeAt / 1000.0, 'f', 3);
    m_resumeAt = 0;
    // Passed as separate arguments, so spaces and quotes in the path need no escaping. The named
    // byte arrays keep the pointers valid during the call.
    const char *command[] = {"loadfile", path.constData(), "replace", start.constData(), nullptr};
    mpv_command(m_handle.get(), command);
}

void MpvPlayer::unload()
{
    mpv_command_string(m_handle.get(), "stop");
    // Does not wait for mpv's end event; when that arrives, setLoaded finds nothing left to
    // change.
    setLoaded(false);
}

void MpvPlayer::setPaused(bool paused)
{
    // With keep-open the file stays loaded at its end, so it can be rewound without opening it
    // again.
    if (!paused && m_loaded && m_atEnd)
        seek(0); // at the end, play means play again
    if (paused == m_paused)
        return;
    m_paused = paused;
    setFlag("pause", paused);
    Q_EMIT pausedChanged();
    Q_EMIT playingChanged();
}

void MpvPlayer::setMuted(bool muted)
{
    if (muted == m_muted)
        return;
    m_muted = muted;
    setFlag("mute", muted);
    Q_EMIT mutedChanged();
}

void MpvPlayer::setLoop(bool loop)
{
    if (loop == m_loop)
        return;
    m_loop = loop;
    mpv_set_property_string(m_handle.get(), "loop-file", loop ? "inf" : "no");
    Q_EMIT loopChanged();
}

void MpvPlayer::setVolume(int volume)
{
    // Clamped before the comparison, so 150 on a player already at 100 changes and signals
    // nothing.
    volume = std::clamp(volume, 0, 100);
    if (volume == m_volume)
        return;
    m_volume = volume;
    double value = volume;
    mpv_set_property(m_handle.get(), "volume", MPV_FORMAT_DOUBLE, &value);
    Q_EMIT volumeChanged();
}

void MpvPlayer::setCover(bool cover)
{
    if (cover == m_cover)
        return;
    m_cover = cover;
    // 1.0 enlarges the picture until it fills the output; 0.0 shows all of it.
    double panscan = cover ? 1.0 : 0.0;
    mpv_set_property(m_handle.get(), "panscan", MPV_FORMAT_DOUBLE, &panscan);
    Q_EMIT coverChanged();
}

void MpvPlayer::seek(qint64 positionMs)
{
    // mpv counts a negative absolute time from the file's end, hence the floor of 0. m_position is
    // not touched here; it follows with the time-pos change.
    const QByteArray seconds = QByteArray::number(std::max<qint64>(0, positionMs) / 1000.0, 'f', 3);
    const char *command[] = {"seek", seconds.constData(), "absolute", nullptr};
    mpv_command(m_handle.get(), command);
}

void MpvPlayer::setFlag(const char *name, bool value)
{
    // MPV_FORMAT_FLAG is read through an int pointer, so the address of a bool would not do.
    int flag = value ? 1 : 0;
    mpv_set_property(m_handle.get(), name, MPV_FORMAT_FLAG, &flag);
}

void MpvPlayer::processEvents()
{
    // One wake-up may stand for many events.
    while (true) {
        // A timeout of 0 returns at once instead of blocking the thread. The event is valid only
        // until the next mpv_wait_event, so handle must not keep a pointer to it.
        const mpv_event *event = mpv_wait_event(m_handle.get(), 0);
        if (event->event_id == MPV_EVENT_NONE)
            return;
        handle(*event);
    }
}

void MpvPlayer::handle(const mpv_event &event)
{
    switch (event.event_id) {
    case MPV_EVENT_PROPERTY_CHANGE:
        onPropertyChange(event);
        break;
    case MPV_EVENT_HOOK:
        onHook(event);
        break;
    case MPV_EVENT_FILE_LOADED:
        setLoaded(true);
        break;
    case MPV_EVENT_END_FILE:
        onEndFile(event);
        break;
    default:
        break;
    }
}

void MpvPlayer::onPropertyChange(const mpv_event &event)
{
    const auto *property = static_cast<const mpv_event_property *>(event.data);
    // Without a format the property has no value, as when no file is open, and its data must not
    // be read.
    const bool present = property->format != MPV_FORMAT_NONE;
    switch (event.reply_userdata) {
    case PauseProperty:
        // mpv also pauses by itself, as at the end of a file kept open. The echo of a change made
        // by setPaused normally equals m_paused and signals nothing.
        if (present && (*static_cast<const int *>(property->data) != 0) != m_paused) {
            m_paused = !m_paused;
            Q_EMIT pausedChanged();
            Q_EMIT playingChanged();
        }
        break;
    case TimePosProperty:
        if (const qint64 position = present ? toMilliseconds(*static_cast<const double *>(property->data)) : 0; position != m_position) {
            m_position = position;
            Q_EMIT positionChanged();
        }
        break;
    case DurationProperty:
        if (const qint64 duration = present ? toMilliseconds(*static_cast<const double *>(property->data)) : 0; duration != m_duration) {
            m_duration = duration;
            Q_EMIT durationChanged();
        }
        break;
    case EofProperty:
        // Goes back to false once a seek leaves the end, so setPaused rewinds only while playback
        // stands there.
        m_atEnd = present && *static_cast<const int *>(property->data) != 0;
        if (m_atEnd && m_loaded)
            Q_EMIT finished();
        break;
    default:
        break;
    }
}

void MpvPlayer::onHook(const mpv_event &event)
{
    const auto *hook = static_cast<const mpv_event_hook *>(event.data);
    // Before anything is opened: only the file this player was given; a
    // playlist's entries and other references it names are refused.
    char *opening = mpv_get_property_string(m_handle.get(), "stream-open-filename");
    // Copied before mpv_free releases mpv's string; null leaves an empty target, which does not
    // match a loaded source.
    const QString target = opening ? QString::fromUtf8(opening) : QString();
    mpv_free(opening);
    if (target != m_source) {
        mpv_command_string(m_handle.get(), "stop");
        setError(tr("Refused to open %1").arg(target));
    }
    // Needed after a refusal as well: mpv waits in the hook until it is told to continue.
    mpv_hook_continue(m_handle.get(), hook->id);
}

void MpvPlayer::onEndFile(const mpv_event &event)
{
    const auto *end = static_cast<const mpv_event_end_file *>(event.data);
    setLoaded(false);
    // Read and cleared in one step, so a lost output excuses one ending and a later failure is
    // reported.
    const bool causedByOutputLoss = std::exchange(m_outputLossEnding, false);
    if (end->reason == MPV_END_FILE_REASON_ERROR && !causedByOutputLoss)
        setError(QString::fromUtf8(mpv_error_string(end->error)));
}

void MpvPlayer::setLoaded(bool loaded)
{
    if (loaded == m_loaded)
        return;
    // The fields are updated before the signals, so a slot that reads playing, position or
    // duration sees the new state.
    m_loaded = loaded;
    if (!loaded && (m_position != 0 || m_duration != 0)) {
        m_position = 0;
        m_duration = 0;
        Q_EMIT positionChanged();
        Q_EMIT durationChanged();
    }
    Q_EMIT loadedChanged();
    Q_EMIT playingChanged();
}

void MpvPlayer::setError(const QString &error)
{
    if (error == m_error)
        return;
    m_error = error;
    Q_EMIT errorChanged();
}

} // namespace ostrel
