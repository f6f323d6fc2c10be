#pragma once

#include <QImage>
#include <QObject>
#include <QQuickAsyncImageProvider>

#include <QCoro/QCoroTask>

#include <memory>

namespace ostrel {

class ProviderContainer;

// Draws Telegram custom emoji on the GUI thread: resolved through
// `customEmojiResolverProvider` to their files and decoded; an animated one
// is left clear for the view that plays it over the text (CustomEmojiView).
// An id that names nothing, a file that cannot be read, or no Telegram
// client, gives an empty picture of the same size (the placeholder).
class CustomEmojiPictures : public QObject
{
    Q_OBJECT

public:
    static constexpr int defaultSide = 40;

    explicit CustomEmojiPictures(ProviderContainer &container, QObject *parent = nullptr);

    void request(const QString &id, const QSize &size);
    static QImage placeholder(const QSize &size);

Q_SIGNALS:
    void ready(const QString &id, const QSize &size, const QImage &image);

private:
    QCoro::Task<> draw(QString id, QSize size);

    ProviderContainer &m_container;
};

// The QML image provider "customemoji": `image://customemoji/` followed by a
// custom emoji id in decimal.
class CustomEmojiImageProvider : public QQuickAsyncImageProvider
{
public:
    static constexpr auto providerId = "customemoji";

    // Made on the GUI thread.
    explicit CustomEmojiImageProvider(ProviderContainer &container);
    ~CustomEmojiImageProvider() override;

    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;

private:
    std::unique_ptr<CustomEmojiPictures> m_pictures;
};

} // namespace ostrel
