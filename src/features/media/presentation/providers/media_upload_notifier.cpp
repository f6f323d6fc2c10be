/*
 * Sends files to rooms and keeps one entry per room for the upload bar. Each public send builds a
 * Request for `send`, which stores the entry as Uploading, awaits the backend and settles the
 * entry as Done or Error; Done entries leave by a timer, failed ones by `retry` or `dismiss`.
 * Every send gets a new serial, and progress, results and removals carrying an older serial are
 * ignored, so a late answer can't alter the entry that replaced its own.
 */
#include "features/media/presentation/providers/media_upload_notifier.h"

#include "features/chat/domain/chat_error.h"
#include "features/chat/presentation/providers/chat_providers.h"
#include "features/media/data/media_repository_impl.h"

#include <QFile>
#include <QPointer>
#include <QTimer>

namespace ostrel {

namespace {

// Voice requests take the second path: they need SendFile and are refused with the text for files.
std::shared_ptr<ChatBackend> backendFor(ProviderContainer &container, const QString &roomId, const MediaUploadNotifier::Request &request)
{
    if (request.kind == MediaUploadNotifier::Kind::Image)
        return mediaBackendFor(container, roomId, ChatCapability::SendImage, QStringLiteral("Images cannot be sent in this conversation"));
    return mediaBackendFor(container, roomId, ChatCapability::SendFile, QStringLiteral("Files cannot be sent in this conversation"));
}

// Parameters are taken by value because they must live in the coroutine's frame until the send
// ends; the shared pointer keeps the backend alive as long.
QCoro::Task<> sendThrough(std::shared_ptr<ChatBackend> backend, QString roomId, MediaUploadNotifier::Request request)
{
    switch (request.kind) {
    case MediaUploadNotifier::Kind::Image:
        co_await backend->sendImage(roomId, request.path);
        break;
    case MediaUploadNotifier::Kind::File:
        co_await backend->sendFile(roomId, request.path);
        break;
    case MediaUploadNotifier::Kind::Voice:
        co_await backend->sendVoice(roomId, request.path, request.durationMs);
        break;
    }
}

MediaUpload entryFor(const MediaUploadNotifier::Request &request)
{
    MediaUpload upload;
    upload.path = request.path;
    upload.fileName = MediaRepositoryImpl::fileNameOf(request.path);
    upload.mimeType = request.kind == MediaUploadNotifier::Kind::Image ? QStringLiteral("image/jpeg") : QStringLiteral("application/octet-stream");
    return upload;
}

} // namespace

// Returns a backend that has the capability, or throws: callers need no null check. An unknown
// room is reported before a missing capability.
std::shared_ptr<ChatBackend> mediaBackendFor(ProviderContainer &container, const QString &roomId, ChatCapability capability,
                                             const QString &refusal)
{
    std::shared_ptr<ChatBackend> backend = container.read(chatBackendProvider, roomId);
    if (!backend)
        throw ChatError::unknownRoom(roomId);
    if (!backend->supports(capability))
        throw ChatError(ChatError::Kind::Unsupported, refusal);
    return backend;
}

MediaUploadNotifier::MediaUploadNotifier(ProviderContainer &container, QObject *parent)
    : QObject(parent)
    , m_container(container)
{
}

std::optional<MediaUpload> MediaUploadNotifier::upload(const QString &roomId) const
{
    const auto found = m_entries.constFind(roomId);
    return found == m_entries.cend() ? std::nullopt : std::optional<MediaUpload>(found->upload);
}

void MediaUploadNotifier::uploadImage(const QString &roomId, const QString &path)
{
    send(roomId, Request{Kind::Image, path});
}

// Marks the file as owned, so `remove` deletes it from disk along with the entry. The other sends
// leave the user's file in place.
void MediaUploadNotifier::uploadPastedImage(const QString &roomId, const QString &path)
{
    send(roomId, Request{.kind = Kind::Image, .path = path, .ownsFile = true});
}

void MediaUploadNotifier::uploadFile(const QString &roomId, const QString &path)
{
    send(roomId, Request{Kind::File, path});
}

void MediaUploadNotifier::sendVoice(const QString &roomId, const QString &path, qint64 durationMs)
{
    send(roomId, Request{Kind::Voice, path, durationMs});
}

void MediaUploadNotifier::retry(const QString &roomId)
{
    const auto found = m_entries.constFind(roomId);
    // The stored request is copied into the coroutine's parameter, so it survives when `send`
    // replaces the entry it came from. Ownership of the file passes on with it.
    if (found != m_entries.cend() && found->upload.status == MediaUploadStatus::Error)
        send(roomId, found->request);
}

void MediaUploadNotifier::dismiss(const QString &roomId)
{
    const auto found = m_entries.constFind(roomId);
    if (found != m_entries.cend() && found->upload.status == MediaUploadStatus::Error)
        remove(roomId, found->serial);
}

QCoro::Task<> MediaUploadNotifier::send(QString roomId, Request request)
{
    const quint64 serial = ++m_lastSerial;
    m_entries.insert(roomId, Entry{entryFor(request), request, serial});
    Q_EMIT uploadChanged(roomId);
    QPointer<MediaUploadNotifier> self(this);
    const Logger log = m_log;
    std::optional<QString> failure;
    try {
        // Looked up inside the try block, so an unknown room or a refused capability shows as an
        // Error entry just like a failed transfer.
        std::shared_ptr<ChatBackend> backend = backendFor(m_container, roomId, request);
        backend->setUploadProgress(progressOf(serial));
        co_await sendThrough(std::move(backend), roomId, request);
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    // The notifier may be gone after the await; no member may be used before this check.
    if (!self)
        co_return;
    if (failure) {
        log.warning(QStringLiteral("Failed to send ") + request.path, *failure);
        settle(roomId, serial, entryFor(request).copyWith(MediaUploadStatus::Error, *failure));
        co_return;
    }
    settle(roomId, serial, entryFor(request).copyWith(MediaUploadStatus::Done, QString(), 1.0));
    // With serial 4 done and 5 started before the timer fires, `remove` finds 5 and leaves the new
    // entry alone. Passing `this` as context cancels the call if the notifier is destroyed.
    QTimer::singleShot(doneShownMs, this, [this, roomId, serial] { remove(roomId, serial); });
}

ChatBackend::UploadProgress MediaUploadNotifier::progressOf(quint64 serial)
{
    // The backend may hold this callback longer than the notifier lives, hence the guarded
    // pointer.
    return [self = QPointer<MediaUploadNotifier>(this), serial](const QString &roomId, const QString &path, double fraction) {
        if (self)
            self->advance(roomId, serial, path, fraction);
    };
}

void MediaUploadNotifier::advance(const QString &roomId, quint64 serial, const QString &path, double fraction)
{
    auto found = m_entries.find(roomId);
    // The status test keeps a late progress report from turning a Done or Error entry back into
    // Uploading.
    if (found == m_entries.end() || found->serial != serial || found->request.path != path
        || found->upload.status != MediaUploadStatus::Uploading)
        return;
    // A reported fraction of 1.2 is shown as 1.0.
    settle(roomId, serial, found->upload.copyWith(MediaUploadStatus::Uploading, QString(), std::clamp(fraction, 0.0, 1.0)));
}

void MediaUploadNotifier::settle(const QString &roomId, quint64 serial, const MediaUpload &upload)
{
    auto found = m_entries.find(roomId);
    if (found == m_entries.end() || found->serial != serial)
        return;
    found->upload = upload;
    Q_EMIT uploadChanged(roomId);
}

void MediaUploadNotifier::remove(const QString &roomId, quint64 serial)
{
    const auto found = m_entries.constFind(roomId);
    if (found == m_entries.cend() || found->serial != serial)
        return;
    // Deleted only now, not when a send fails, because `retry` needs the file again.
    if (found->request.ownsFile)
        QFile::remove(found->request.path);
    m_entries.erase(found);
    // Sent after the erase, so a listener that calls `upload` finds no entry.
    Q_EMIT uploadChanged(roomId);
}

} // namespace ostrel
