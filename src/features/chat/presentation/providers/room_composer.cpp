/*
 * Presents the per-room state of three shared notifiers (composer, upload, voice recording) and
 * the backend's capabilities as properties, and passes the user's actions back to them. Getters
 * read the notifiers afresh each time, so a signal here only means that the values should be read
 * again. `attach` subscribes to provider rebuilds, and `follow` ties the signals to the notifiers
 * in use. Until both a container and a room id are set, getters return defaults and actions do
 * nothing.
 */
#include "features/chat/presentation/providers/room_composer.h"

#include "core/providers/async_value.h"
#include "core/utils/private_files.h"
#include "core/widgets/shared_view_support.h"
#include "features/chat/presentation/providers/chat_providers.h"
#include "features/media/presentation/providers/media_providers.h"

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>

namespace ostrel {

RoomComposer::RoomComposer(QObject *parent)
    : QObject(parent)
{
}

RoomComposer::RoomComposer(ProviderContainer &container, QObject *parent)
    : QObject(parent)
{
    attach(&container);
}

void RoomComposer::componentComplete()
{
    attach(providerContainerOf(this));
}

void RoomComposer::attach(ProviderContainer *container)
{
    m_container = container;
    if (!m_container)
        return;
    // A rebuilt notifier is a new object, so the old connections no longer serve and `follow` has
    // to run again. A new backend needs only the capabilities read again; an empty key is taken to
    // concern every room, any other key only the room it names.
    connect(m_container, &ProviderContainer::invalidated, this, [this](const ProviderBase *provider, const QString &key) {
        if (provider == &messageComposerProvider || provider == &mediaUploadNotifierProvider || provider == &voiceRecordNotifierProvider)
            follow();
        else if (provider == &chatBackendProvider && (key.isEmpty() || key == m_roomId))
            Q_EMIT capabilitiesChanged();
    });
    follow();
}

void RoomComposer::setRoomId(const QString &roomId)
{
    if (m_roomId == roomId)
        return;
    m_roomId = roomId;
    Q_EMIT roomIdChanged();
    // Each property is read for the current room, so all of them may differ now, even though no
    // notifier has changed.
    reloadAll();
}

// The notifiers live for the run; they are followed again only when one of
// them is rebuilt (its new value is read once the emission has ended).
void RoomComposer::follow()
{
    if (!m_container)
        return;
    // Every notifier connection uses this object as its context. Replacing it cuts the old
    // connections and also discards a queued call still waiting on the old context, so several
    // rebuilds in a row end in one set of connections.
    m_connections = std::make_unique<QObject>();
    // The notifiers serve all rooms and name the changed one in their signals; this wraps a signal
    // of the composer so that it is emitted only for the room shown.
    const auto ofThisRoom = [this](void (RoomComposer::*changed)()) {
        return [this, changed](const QString &roomId) {
            if (roomId == m_roomId)
                Q_EMIT(this->*changed)();
        };
    };
    QMetaObject::invokeMethod(m_connections.get(), [this, ofThisRoom, context = m_connections.get()] {
        connect(m_container->read(messageComposerProvider).get(), &MessageComposerNotifier::stateChanged, context,
                ofThisRoom(&RoomComposer::stateChanged));
        connect(m_container->read(mediaUploadNotifierProvider).get(), &MediaUploadNotifier::uploadChanged, context,
                ofThisRoom(&RoomComposer::uploadChanged));
        connect(m_container->read(voiceRecordNotifierProvider).get(), &VoiceRecordNotifier::stateChanged, context,
                ofThisRoom(&RoomComposer::recordingChanged));
        // Changes made between the rebuild and these connections were not heard, so everything is
        // announced once.
        reloadAll();
    }, Qt::QueuedConnection);
}

void RoomComposer::reloadAll()
{
    Q_EMIT stateChanged();
    Q_EMIT capabilitiesChanged();
    Q_EMIT uploadChanged();
    Q_EMIT recordingChanged();
}

ComposerState RoomComposer::state() const
{
    // Without a room this is a default `ComposerState`, which lets the mode, text and target
    // getters work before QML has set everything.
    return hasRoom() ? m_container->read(messageComposerProvider)->getState(m_roomId) : ComposerState();
}

QString RoomComposer::targetSender() const
{
    const ComposerState current = state();
    return current.target ? current.target->senderDisplayName : QString();
}

QString RoomComposer::targetBody() const
{
    const ComposerState current = state();
    return current.target ? current.target->body : QString();
}

// Also false without a container or room, so a true result tells callers that `m_container` may be
// used.
bool RoomComposer::supports(ChatCapability capability) const
{
    if (!hasRoom())
        return false;
    const std::shared_ptr<ChatBackend> backend = m_container->read(chatBackendProvider, m_roomId);
    return backend && backend->supports(capability);
}

bool RoomComposer::canSendImage() const { return supports(ChatCapability::SendImage); }

bool RoomComposer::canSendFile() const { return supports(ChatCapability::SendFile); }

bool RoomComposer::canSendSticker() const { return supports(ChatCapability::SendSticker); }

std::optional<MediaUpload> RoomComposer::upload() const
{
    // Empty when the room has no upload; the getters below then fall back to the fields of a
    // default `MediaUpload`.
    return hasRoom() ? m_container->read(mediaUploadNotifierProvider)->upload(m_roomId) : std::nullopt;
}

QString RoomComposer::uploadFileName() const { return upload().value_or(MediaUpload{}).fileName; }

MediaUploadStatus RoomComposer::uploadStatus() const { return upload().value_or(MediaUpload{}).status; }

QString RoomComposer::uploadError() const { return upload().value_or(MediaUpload{}).error; }

void RoomComposer::retryUpload()
{
    if (hasRoom())
        m_container->read(mediaUploadNotifierProvider)->retry(m_roomId);
}

void RoomComposer::dismissUpload()
{
    if (hasRoom())
        m_container->read(mediaUploadNotifierProvider)->dismiss(m_roomId);
}

VoiceRecordState RoomComposer::recording() const
{
    return hasRoom() ? m_container->read(voiceRecordNotifierProvider)->state(m_roomId) : VoiceRecordState();
}

void RoomComposer::setText(const QString &text)
{
    if (!hasRoom())
        return;
    std::shared_ptr<MessageComposerNotifier> composer = m_container->read(messageComposerProvider);
    // The draft is stored first, then the same text goes to the typing notice.
    composer->updateText(m_roomId, text);
    composer->handleTyping(m_roomId, text);
}

void RoomComposer::cancel()
{
    if (hasRoom())
        m_container->read(messageComposerProvider)->cancelMode(m_roomId);
}

std::optional<MessageDisplay> RoomComposer::loadedMessage(const QString &eventId) const
{
    if (!hasRoom())
        return std::nullopt;
    // Qualified because the member of the same name hides the free function.
    return ostrel::loadedMessage(*m_container, m_roomId, eventId);
}

void RoomComposer::startReply(const QString &eventId)
{
    // The message is looked up at the moment of the call; if it is not loaded, the composer keeps
    // its present mode and target.
    if (const std::optional<MessageDisplay> message = loadedMessage(eventId))
        m_container->read(messageComposerProvider)->startReply(m_roomId, *message);
}

void RoomComposer::startEdit(const QString &eventId)
{
    if (const std::optional<MessageDisplay> message = loadedMessage(eventId))
        m_container->read(messageComposerProvider)->startEdit(m_roomId, *message);
}

bool RoomComposer::pasteImage()
{
    // Checked before the clipboard is read, so a room that takes no images leaves no temporary
    // file behind.
    if (!canSendImage())
        return false;
    const QImage image = QGuiApplication::clipboard()->image();
    if (image.isNull())
        return false;
    const QString path = newPrivateTemporaryFile(QStringLiteral("paste_%1.png").arg(QDateTime::currentMSecsSinceEpoch()));
    if (path.isEmpty())
        return false;
    QFile file(path);
    // `ExistingOnly` makes opening fail rather than create a file, so the data goes only into the
    // file that `newPrivateTemporaryFile` has already made.
    if (!file.open(QIODevice::WriteOnly | QIODevice::ExistingOnly) || !image.save(&file, "PNG")) {
        // Removes the empty or half-written file, as no upload will take it over.
        file.remove();
        return false;
    }
    // Closing flushes the buffered image data, so the upload finds the complete file under this
    // path.
    file.close();
    m_container->read(mediaUploadNotifierProvider)->uploadPastedImage(m_roomId, path);
    return true;
}

void RoomComposer::attachImage(const QUrl &file)
{
    // Addresses that are not local files are ignored without a message, since the upload takes a
    // path.
    if (canSendImage() && file.isLocalFile())
        m_container->read(mediaUploadNotifierProvider)->uploadImage(m_roomId, file.toLocalFile());
}

void RoomComposer::attachFile(const QUrl &file)
{
    if (canSendFile() && file.isLocalFile())
        m_container->read(mediaUploadNotifierProvider)->uploadFile(m_roomId, file.toLocalFile());
}

namespace {

// Holds the backend until the sticker is out, whatever becomes of the
// composer; a failure is told to the composer that is still there.
QCoro::Task<> sendStickerThrough(std::shared_ptr<ChatBackend> backend, QString roomId, CustomEmoji emoji, QPointer<RoomComposer> composer,
                                 Logger log)
{
    try {
        co_await backend->sendSticker(roomId, emoji);
    } catch (...) {
        // Catches everything because nobody awaits this task, so an exception let through would go
        // unnoticed.
        const QString reason = describeException(std::current_exception());
        log.warning(QStringLiteral("Failed to send sticker"), reason);
        if (composer)
            Q_EMIT composer->sendFailed(reason);
    }
}

} // namespace

void RoomComposer::sendSticker(const QVariant &emoji)
{
    if (!canSendSticker() || !emoji.canConvert<CustomEmoji>())
        return;
    // The task is not kept: the coroutine runs on by itself with its own copies of the room id,
    // emoji and logger. The composer is passed as a guarded pointer, so closing the view does not
    // stop the sticker, only the failure notice.
    sendStickerThrough(m_container->read(chatBackendProvider, m_roomId), m_roomId, emoji.value<CustomEmoji>(), this, m_log);
}

} // namespace ostrel
