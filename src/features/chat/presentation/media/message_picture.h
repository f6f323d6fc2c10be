#pragma once

#include "features/chat/presentation/media/media_status.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QQuickPaintedItem>
#include <QVariantMap>

namespace ostrel {

class ProviderContainer;

// A message picture that the image provider cannot fetch by address: an
// encrypted attachment (`encryptedFile`, decrypted through the current
// account's media) or a local file that the Telegram layer downloaded
// (`localPath`). Drawn covering the item, cut to fill it, with rounded
// corners.
class MessagePicture : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(QVariantMap encryptedFile READ encryptedFile WRITE setEncryptedFile NOTIFY sourceChanged)
    Q_PROPERTY(QString localPath READ localPath WRITE setLocalPath NOTIFY sourceChanged)
    Q_PROPERTY(ostrel::MediaStatusNs::MediaStatus status READ status NOTIFY statusChanged)

public:
    // Larger local files are not read.
    static constexpr qint64 maxLocalFileBytes = 64LL * 1024 * 1024;

    explicit MessagePicture(QQuickItem *parent = nullptr);

    void componentComplete() override;
    void paint(QPainter *painter) override;

    QVariantMap encryptedFile() const { return m_encryptedFile; }
    void setEncryptedFile(const QVariantMap &file);
    QString localPath() const { return m_localPath; }
    void setLocalPath(const QString &path);
    MediaStatus status() const { return m_status; }

Q_SIGNALS:
    void sourceChanged();
    void statusChanged();

private:
    void reload();
    void show(const QByteArray &data);
    void setStatus(MediaStatus status);
    QCoro::Task<> decrypt(QVariantMap file, int generation);
    QSize pixelSize() const;

    ProviderContainer *m_container = nullptr;
    QVariantMap m_encryptedFile;
    QString m_localPath;
    QImage m_image;
    MediaStatus m_status = MediaStatus::Loading;
    // Bumped at each reload: a decryption for an earlier source is dropped.
    int m_generation = 0;
};

} // namespace ostrel
