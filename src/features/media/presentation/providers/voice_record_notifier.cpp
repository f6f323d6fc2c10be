/*
 * Records voice messages from the microphone, one at a time per room, and sends them through the
 * room's chat backend. All state sits in m_rooms: a room without an entry reads as Idle,
 * startRecording() creates the entry, and forget() erases it after a send or a discard.
 * stopAndSend() hands a long enough recording to send(), while refuse() keeps the entry without
 * its file so the reason stays visible. The room can be discarded or the notifier destroyed while
 * a coroutine is suspended, so each checks for that before it goes on.
 */
#include "features/media/presentation/providers/voice_record_notifier.h"

#include "core/utils/private_files.h"
#include "features/chat/domain/chat_backend.h"
#include "features/media/presentation/providers/media_upload_notifier.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPointer>

namespace ostrel {

VoiceRecordNotifier::VoiceRecordNotifier(ProviderContainer &container, QObject *parent)
    : QObject(parent)
    , m_container(container)
{
}

VoiceRecordNotifier::~VoiceRecordNotifier()
{
    for (const auto &[roomId, recording] : m_rooms)
        QFile::remove(recording.path);
}

VoiceRecordState VoiceRecordNotifier::state(const QString &roomId) const
{
    const auto found = m_rooms.find(roomId);
    return found == m_rooms.end() ? VoiceRecordState() : found->second.state;
}

QString VoiceRecordNotifier::recordingPath(const QString &roomId) const
{
    const auto found = m_rooms.find(roomId);
    return found == m_rooms.end() ? QString() : found->second.path;
}

// Reads 0 as soon as stopAndSend() or discard() has moved the recorder out, even while the entry
// and its status are still there.
qint64 VoiceRecordNotifier::recordedMs(const QString &roomId) const
{
    const auto found = m_rooms.find(roomId);
    return found == m_rooms.end() || !found->second.recorder ? 0 : found->second.recorder->durationMs();
}

void VoiceRecordNotifier::setState(const QString &roomId, VoiceRecordState state)
{
    Recording &recording = m_rooms[roomId];
    if (recording.state == state)
        return;
    recording.state = std::move(state);
    Q_EMIT stateChanged(roomId);
}

QCoro::Task<> VoiceRecordNotifier::startRecording(QString roomId)
{
    // A Failed or Refused room is not Idle either: it has to be discarded, or sent with success,
    // before it records again.
    if (state(roomId).status != VoiceRecordStatus::Idle)
        co_return;
    if (!VoiceRecorder::hasMicrophone()) {
        m_log.warning(QStringLiteral("Microphone permission denied"));
        co_return;
    }
    // In this run's private folder: the recording is the user's voice.
    const QString path = privateTemporaryFolder() + QStringLiteral("/voice_%1.m4a").arg(QDateTime::currentMSecsSinceEpoch());
    Recording &recording = m_rooms[roomId];
    recording.recorder = std::make_unique<VoiceRecorder>();
    recording.path = path;
    setState(roomId, VoiceRecordState{VoiceRecordStatus::Recording, 0, QString()});
    // The notifier may be destroyed during the await below; self then turns null, and the copied
    // log still works in the catch block.
    QPointer<VoiceRecordNotifier> self(this);
    const Logger log = m_log;
    VoiceRecorder *recorder = recording.recorder.get();
    std::optional<QString> failure;
    try {
        co_await recorder->start(path);
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
        log.warning(QStringLiteral("Failed to start recording: ") + *failure);
    }
    // A discard() during the start moves the recorder out or erases the entry, so the pointer kept
    // from before the await tells whether this recording is still the room's.
    const auto found = self ? m_rooms.find(roomId) : m_rooms.end();
    if (!self || found == m_rooms.end() || found->second.recorder.get() != recorder)
        co_return; // discarded meanwhile
    if (failure) {
        found->second.recorder.reset();
        refuse(roomId, QStringLiteral("The recording could not start: ") + *failure);
        co_return;
    }
    Recording &started = found->second;
    started.tick = std::make_unique<QTimer>();
    // The tick raises a copy, since setState() compares it with the stored state; raising the
    // stored count directly would look like no change and emit nothing.
    connect(started.tick.get(), &QTimer::timeout, this, [this, roomId] {
        VoiceRecordState current = state(roomId);
        if (current.status != VoiceRecordStatus::Recording)
            return;
        ++current.durationSeconds;
        setState(roomId, current);
    });
    started.tick->start(1000);
}

QCoro::Task<> VoiceRecordNotifier::stopAndSend(QString roomId)
{
    const auto found = m_rooms.find(roomId);
    // The tick exists only once the start has completed, so a stop before that does nothing. A
    // second stop finds the recorder gone and returns as well.
    if (found == m_rooms.end() || !found->second.recorder || !found->second.tick)
        co_return;
    found->second.tick.reset();
    const QString path = found->second.path;
    std::unique_ptr<VoiceRecorder> recorder = std::move(found->second.recorder);
    QPointer<VoiceRecordNotifier> self(this);
    const Logger log = m_log;
    std::optional<QString> written;
    bool finished = true;
    try {
        written = co_await recorder->stop();
    } catch (const std::exception &error) {
        log.warning(QStringLiteral("Failed to finish recording: ") + QString::fromUtf8(error.what()));
        finished = false;
    }
    if (!self)
        co_return;
    const auto stopped = m_rooms.find(roomId);
    // The path identifies the recording: after a discard and a fresh start the room has an entry
    // again, but with another time in its file name.
    if (stopped == m_rooms.end() || stopped->second.path != path)
        co_return; // discarded meanwhile
    if (!finished) {
        refuse(roomId, QStringLiteral("The recording could not be finished"));
        co_return;
    }
    // No written file counts as length 0. With the minimum of 1000, a recording of 999 ms is
    // refused and one of 1000 ms is sent.
    stopped->second.durationMs = written ? recorder->durationMs() : 0;
    if (stopped->second.durationMs < minimumDurationMs) {
        log.warning(QStringLiteral("Voice message of %1 ms not sent").arg(stopped->second.durationMs));
        refuse(roomId, QStringLiteral("The recording is too short to send"));
        co_return;
    }
    co_await send(roomId);
}

void VoiceRecordNotifier::retry(const QString &roomId)
{
    if (state(roomId).status == VoiceRecordStatus::Failed)
        send(roomId);
}

QCoro::Task<> VoiceRecordNotifier::send(QString roomId)
{
    // Set before the first suspension: from here discard() leaves the room and its file alone, and
    // a second retry() no longer finds Failed.
    setState(roomId, VoiceRecordState{VoiceRecordStatus::Uploading, 0, QString()});
    const Recording &recording = m_rooms[roomId];
    const QString path = recording.path;
    const qint64 durationMs = recording.durationMs;
    QPointer<VoiceRecordNotifier> self(this);
    const Logger log = m_log;
    std::optional<QString> failure;
    try {
        // Inside the try because it throws for a room without a fitting backend, which then ends
        // as Failed like any send error.
        std::shared_ptr<ChatBackend> backend = mediaBackendFor(m_container, roomId, ChatCapability::SendFile,
                                                               QStringLiteral("Voice messages cannot be sent in this conversation"));
        co_await backend->sendVoice(roomId, path, durationMs);
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    if (failure) {
        log.warning(QStringLiteral("Failed to send voice message: ") + *failure);
        setState(roomId, VoiceRecordState{VoiceRecordStatus::Failed, 0, *failure});
        co_return;
    }
    forget(roomId);
}

QCoro::Task<> VoiceRecordNotifier::discard(QString roomId)
{
    const auto found = m_rooms.find(roomId);
    if (found == m_rooms.end() || found->second.state.status == VoiceRecordStatus::Uploading)
        co_return;
    found->second.tick.reset();
    std::unique_ptr<VoiceRecorder> recorder = std::move(found->second.recorder);
    QPointer<VoiceRecordNotifier> self(this);
    if (recorder) {
        try {
            co_await recorder->stop();
        } catch (const std::exception &) {
            // The file goes either way.
        }
    }
    if (self)
        forget(roomId);
}

void VoiceRecordNotifier::refuse(const QString &roomId, const QString &reason)
{
    // The entry stays to carry the reason. Its path is cleared so that a later forget() has no
    // file left to delete.
    Recording &recording = m_rooms[roomId];
    QFile::remove(recording.path);
    recording.path.clear();
    setState(roomId, VoiceRecordState{VoiceRecordStatus::Refused, 0, reason});
}

void VoiceRecordNotifier::forget(const QString &roomId)
{
    const auto found = m_rooms.find(roomId);
    if (found == m_rooms.end())
        return;
    if (!found->second.path.isEmpty())
        QFile::remove(found->second.path);
    // Read before the erase, which invalidates found. The signal comes after it, so a listener
    // asking for state() already gets Idle.
    const bool wasIdle = found->second.state.status == VoiceRecordStatus::Idle;
    m_rooms.erase(found);
    if (!wasIdle)
        Q_EMIT stateChanged(roomId);
}

} // namespace ostrel
