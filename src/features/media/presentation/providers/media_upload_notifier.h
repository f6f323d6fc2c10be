#pragma once

#include "core/providers/provider_container.h"
#include "core/utils/logger.h"
#include "features/chat/domain/chat_backend.h"
#include "features/chat/domain/chat_capability.h"
#include "features/media/domain/media_upload.h"

#include <QHash>
#include <QObject>

#include <QCoro/QCoroTask>

#include <optional>

namespace ostrel {

// The backend that sends media needing `capability` into the room; throws
// ChatError when the room has none ("Unknown room ...") or it cannot
// (`refusal`).
std::shared_ptr<ChatBackend> mediaBackendFor(ProviderContainer &container, const QString &roomId, ChatCapability capability,
                                             const QString &refusal);

// The file each room is sending, through the room's chat backend. A room has
// at most one entry: a new upload replaces it. An entry is Uploading until
// the message event was sent, then Done for `doneShownMs` and gone, or Error
// with the reason until the room's next upload or a retry. Each upload
// changes only its own entry: one that finishes after a newer upload began
// in the room leaves the newer one alone. A room without a backend, or whose
// backend cannot send that kind, gets an Error entry and nothing is sent.
class MediaUploadNotifier : public QObject
{
    Q_OBJECT

public:
    static constexpr int doneShownMs = 2000;

    enum class Kind { Image, File, Voice };

    // What an upload sends, kept for a retry.
    struct Request
    {
        Kind kind = Kind::File;
        QString path;
        qint64 durationMs = 0; // of a voice recording
        // The file was made for this upload (a pasted image) and goes with it.
        bool ownsFile = false;
    };

    explicit MediaUploadNotifier(ProviderContainer &container, QObject *parent = nullptr);

    std::optional<MediaUpload> upload(const QString &roomId) const;

    Q_INVOKABLE void uploadImage(const QString &roomId, const QString &path);
    // An image written for this upload: the file is removed once the upload
    // is done.
    void uploadPastedImage(const QString &roomId, const QString &path);
    Q_INVOKABLE void uploadFile(const QString &roomId, const QString &path);
    Q_INVOKABLE void sendVoice(const QString &roomId, const QString &path, qint64 durationMs);
    // Sends a failed upload again; nothing when the room's entry did not fail.
    Q_INVOKABLE void retry(const QString &roomId);
    // Takes a failed upload's entry away; nothing while one is running.
    Q_INVOKABLE void dismiss(const QString &roomId);

    // Ends when the entry is Done or Error; never throws.
    QCoro::Task<> send(QString roomId, Request request);

Q_SIGNALS:
    void uploadChanged(const QString &roomId);

private:
    struct Entry
    {
        MediaUpload upload;
        Request request;
        quint64 serial = 0;
    };

    ChatBackend::UploadProgress progressOf(quint64 serial);
    // Moves the entry's progress while it is still upload `serial`'s.
    void advance(const QString &roomId, quint64 serial, const QString &path, double fraction);
    // Replaces the entry only while it is still upload `serial`'s.
    void settle(const QString &roomId, quint64 serial, const MediaUpload &upload);
    void remove(const QString &roomId, quint64 serial);

    ProviderContainer &m_container;
    QHash<QString, Entry> m_entries;
    quint64 m_lastSerial = 0;
    Logger m_log{QStringLiteral("MediaProviders")};
};

} // namespace ostrel
