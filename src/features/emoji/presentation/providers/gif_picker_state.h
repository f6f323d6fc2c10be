#pragma once

#include "features/emoji/presentation/providers/gif_search_notifier.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QTimer>

namespace ostrel {

class ProviderContainer;

// One shown GIF picker: the saved GIFs once it is first drawn, a search
// after 400 ms of quiet typing (an empty text brings the saved GIFs back),
// and sending a tapped GIF into the room. A GIF that could not be sent
// leaves `sendError` in words for the user, until the next tap; one that
// was sent ends in `sent`. Results, loading and sending are the run's
// GifSearchNotifier's.
class GifPickerState : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString roomId READ roomId WRITE setRoomId NOTIFY roomIdChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(ostrel::GifSearchNotifier *gifs READ gifs NOTIFY attached)
    Q_PROPERTY(QString sendError READ sendError NOTIFY sendErrorChanged)

public:
    static constexpr int searchDelayMs = 400;

    explicit GifPickerState(QObject *parent = nullptr);
    // For a container known beforehand (outside QML).
    GifPickerState(ProviderContainer &container, QObject *parent = nullptr);

    void classBegin() override {}
    void componentComplete() override;

    QString roomId() const { return m_roomId; }
    void setRoomId(const QString &roomId);
    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    GifSearchNotifier *gifs() const { return m_gifs.get(); }
    QString sendError() const { return m_sendError; }

    // Sends the GIF at that row of the results; taps while one is sent are
    // taken too.
    Q_INVOKABLE void send(int row);

Q_SIGNALS:
    void roomIdChanged();
    void searchTextChanged();
    void attached();
    void sendErrorChanged();
    // The GIF tapped last was sent into the room.
    void sent();

private:
    void attach(ProviderContainer *container);
    void setSendError(const QString &error);
    QCoro::Task<> sendGif(GifResult result);

    std::shared_ptr<GifSearchNotifier> m_gifs;
    QString m_roomId;
    QString m_searchText;
    QString m_sendError;
    QTimer m_debounce;
    // Only the outcome of the latest tap is shown.
    quint64 m_taps = 0;
};

} // namespace ostrel
