#pragma once

#include "features/chat/presentation/media/media_status.h"

#include <QImage>
#include <QQuickPaintedItem>
#include <QTimer>

#include <memory>

namespace ostrel {

class LottieAnimation;
class ProviderContainer;
class RemoteLottieCache;

// A Lottie animation playing forward in an endless loop, fitted into the
// item: from a local file (`localPath`: gzip-compressed ".tgs" or plain
// JSON) or from a Matrix content address (`contentAddress`: a remote
// animated sticker, shared through the run's RemoteLottieCache). Frames are
// drawn only while the item is visible, on a worker thread, one at a time: a
// frame still being drawn when the next is due makes that one skip, and an
// animation whose frame takes longer than `maxFrameMilliseconds` stops on the
// frame it has and fails.
class LottieView : public QQuickPaintedItem
{
    Q_OBJECT
    Q_PROPERTY(QString localPath READ localPath WRITE setLocalPath NOTIFY sourceChanged)
    Q_PROPERTY(QString contentAddress READ contentAddress WRITE setContentAddress NOTIFY sourceChanged)
    Q_PROPERTY(ostrel::MediaStatusNs::MediaStatus status READ status NOTIFY statusChanged)
    // The frame on screen, for checks of what is drawn.
    Q_PROPERTY(int frame READ frame NOTIFY frameChanged)

public:
    static constexpr qint64 maxFrameMilliseconds = 200;

    explicit LottieView(QQuickItem *parent = nullptr);
    ~LottieView() override;

    void componentComplete() override;
    void paint(QPainter *painter) override;

    QString localPath() const { return m_localPath; }
    void setLocalPath(const QString &path);
    QString contentAddress() const { return m_contentAddress; }
    void setContentAddress(const QString &address);
    MediaStatus status() const { return m_status; }
    int frame() const { return m_frame; }
    // The frame on screen as drawn last, empty before the first.
    QImage currentImage() const { return m_image; }

Q_SIGNALS:
    void sourceChanged();
    void statusChanged();
    void frameChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    void reload();
    void loadRemote();
    void start(std::shared_ptr<LottieAnimation> animation);
    void fail();
    void setStatus(MediaStatus status);
    void advance();
    void showFrame(QImage image, qint64 drawingMilliseconds);
    void updateRunning();

    ProviderContainer *m_container = nullptr;
    std::shared_ptr<RemoteLottieCache> m_remote;
    QString m_localPath;
    QString m_contentAddress;
    std::shared_ptr<LottieAnimation> m_animation;
    QImage m_image;
    QTimer m_timer;
    int m_frame = 0;
    // A frame is being drawn on the worker.
    bool m_drawing = false;
    // Frames drawn before are dropped: the source changed since.
    quint64 m_generation = 0;
    // This view asked the cache for its remote animation.
    bool m_requested = false;
    MediaStatus m_status = MediaStatus::Loading;
};

} // namespace ostrel
