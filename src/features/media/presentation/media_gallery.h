#pragma once

#include "core/providers/provider_container.h"
#include "features/chat/domain/message_display.h"
#include "features/chat/presentation/models/media_gallery_model.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QVariantMap>

#include <memory>

namespace ostrel {

// Where a tap on a gallery item leads: the viewer's route name and extra;
// none when the item has nothing to show. A Matrix message's media is
// opened only from its content address; a Telegram message's own file
// directly. An encrypted video goes with its attachment object, so that the
// viewer plays it decrypted into the private folder.
struct MediaViewerTarget
{
    QString routeName;
    QVariantMap extra;
};
std::optional<MediaViewerTarget> mediaViewerTarget(const MessageDisplay &message);

// For QML: the media gallery of one room, following the room's timeline and
// the current Matrix account.
class MediaGallery : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString roomId READ roomId WRITE setRoomId NOTIFY roomIdChanged)
    Q_PROPERTY(ostrel::MediaGalleryModel *model READ model NOTIFY modelChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    explicit MediaGallery(QObject *parent = nullptr) : QObject(parent) {}

    void classBegin() override {}
    void componentComplete() override;

    QString roomId() const { return m_roomId; }
    void setRoomId(const QString &roomId);
    MediaGalleryModel *model() const { return m_model.get(); }
    int count() const { return m_model ? m_model->rowCount() : 0; }

    // The thumbnail of a plain item, 256 x 256 on the homeserver; empty
    // when there is none to fetch.
    Q_INVOKABLE QString thumbnailSource(const QString &contentAddress) const;
    // {"routeName", "extra"} of the item at `row`, or an empty map.
    Q_INVOKABLE QVariantMap target(int row) const;

Q_SIGNALS:
    void roomIdChanged();
    void modelChanged();
    void countChanged();

private:
    void reload();

    ProviderContainer *m_container = nullptr;
    QString m_roomId;
    std::shared_ptr<MediaGalleryModel> m_model;
    std::unique_ptr<QObject> m_connections;
};

} // namespace ostrel
