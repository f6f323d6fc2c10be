#pragma once

#include "core/providers/provider_container.h"
#include "core/utils/logger.h"
#include "features/chat/domain/chat_capability.h"
#include "features/chat/domain/composer_state.h"
#include "features/media/domain/media_upload.h"
#include "features/media/domain/voice_record_state.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QUrl>

#include <memory>

namespace ostrel {

// The composer of one room, for QML: the room's composer mode, draft and
// target, its upload and its voice recording as the bars show them, and
// which kinds of media the room's backend can send (the controls for the
// others are hidden). It holds no state of its own: everything lives in the
// room's notifiers and is read through them.
class RoomComposer : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString roomId READ roomId WRITE setRoomId NOTIFY roomIdChanged)
    Q_PROPERTY(ostrel::ComposerModeNs::ComposerMode mode READ mode NOTIFY stateChanged)
    // The room's draft: what the field shows.
    Q_PROPERTY(QString text READ text NOTIFY stateChanged)
    Q_PROPERTY(QString targetSender READ targetSender NOTIFY stateChanged)
    Q_PROPERTY(QString targetBody READ targetBody NOTIFY stateChanged)
    Q_PROPERTY(bool canSendImage READ canSendImage NOTIFY capabilitiesChanged)
    Q_PROPERTY(bool canSendFile READ canSendFile NOTIFY capabilitiesChanged)
    // Voice messages travel as files.
    Q_PROPERTY(bool canRecord READ canSendFile NOTIFY capabilitiesChanged)
    Q_PROPERTY(bool canSendSticker READ canSendSticker NOTIFY capabilitiesChanged)
    Q_PROPERTY(bool hasUpload READ hasUpload NOTIFY uploadChanged)
    Q_PROPERTY(QString uploadFileName READ uploadFileName NOTIFY uploadChanged)
    Q_PROPERTY(ostrel::MediaUploadStatusNs::MediaUploadStatus uploadStatus READ uploadStatus NOTIFY uploadChanged)
    Q_PROPERTY(QString uploadError READ uploadError NOTIFY uploadChanged)
    Q_PROPERTY(ostrel::VoiceRecordStatusNs::VoiceRecordStatus recordingStatus READ recordingStatus NOTIFY recordingChanged)
    Q_PROPERTY(int recordingSeconds READ recordingSeconds NOTIFY recordingChanged)
    Q_PROPERTY(QString recordingError READ recordingError NOTIFY recordingChanged)

public:
    explicit RoomComposer(QObject *parent = nullptr);
    // For a container known beforehand (outside QML).
    RoomComposer(ProviderContainer &container, QObject *parent = nullptr);

    void classBegin() override {}
    void componentComplete() override;

    QString roomId() const { return m_roomId; }
    void setRoomId(const QString &roomId);

    ComposerMode mode() const { return state().mode; }
    QString text() const { return state().text; }
    QString targetSender() const;
    QString targetBody() const;
    bool canSendImage() const;
    bool canSendFile() const;
    bool canSendSticker() const;
    bool hasUpload() const { return upload().has_value(); }
    QString uploadFileName() const;
    MediaUploadStatus uploadStatus() const;
    QString uploadError() const;
    VoiceRecordStatus recordingStatus() const { return recording().status; }
    int recordingSeconds() const { return recording().durationSeconds; }
    QString recordingError() const { return recording().error; }

    // What the user typed: stored as the draft, and the typing notice.
    Q_INVOKABLE void setText(const QString &text);
    // Back to normal mode (with the draft held during an edit).
    Q_INVOKABLE void cancel();
    // Reply to or edit a loaded message of the room; nothing for another.
    Q_INVOKABLE void startReply(const QString &eventId);
    Q_INVOKABLE void startEdit(const QString &eventId);
    // Sends an image from the clipboard: written as it is to
    // "paste_<ms since the epoch>.png" in the temporary folder, then
    // uploaded. False, with nothing written, when the clipboard holds no
    // image or the room takes no images.
    Q_INVOKABLE bool pasteImage();
    // Sends a picked local file as an image or as a file.
    Q_INVOKABLE void attachImage(const QUrl &file);
    Q_INVOKABLE void attachFile(const QUrl &file);
    // A failed upload: sent again, or its strip put away.
    Q_INVOKABLE void retryUpload();
    Q_INVOKABLE void dismissUpload();
    // Sends a custom emoji (a CustomEmoji, as the sticker picker hands it
    // over) as a sticker into the room; `sendFailed` tells why it was not.
    Q_INVOKABLE void sendSticker(const QVariant &emoji);

Q_SIGNALS:
    void roomIdChanged();
    void stateChanged();
    void capabilitiesChanged();
    void uploadChanged();
    void recordingChanged();
    // A sticker that did not go out, with the reason in words for the user.
    void sendFailed(const QString &message);

private:
    void attach(ProviderContainer *container);
    void follow();
    void reloadAll();
    // Whether there is a container and a room to read and act on.
    bool hasRoom() const { return m_container && !m_roomId.isEmpty(); }
    ComposerState state() const;
    std::optional<MediaUpload> upload() const;
    VoiceRecordState recording() const;
    bool supports(ChatCapability capability) const;
    std::optional<MessageDisplay> loadedMessage(const QString &eventId) const;

    ProviderContainer *m_container = nullptr;
    QString m_roomId;
    Logger m_log{QStringLiteral("RoomComposer")};
    // The connections to the notifiers followed now; replaced when they are.
    std::unique_ptr<QObject> m_connections;
};

} // namespace ostrel
