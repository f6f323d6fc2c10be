/*
 * Turns typing and taps in one GIF picker into calls on the GifSearchNotifier it reads from the
 * container. Text changes go through a single-shot timer before they become a search, while a tap
 * is sent at once. Until attach has run there is no notifier, and both searches and taps do
 * nothing.
 */
#include "features/emoji/presentation/providers/gif_picker_state.h"

#include "core/widgets/shared_view_support.h"

namespace ostrel {

GifPickerState::GifPickerState(QObject *parent)
    : QObject(parent)
{
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(searchDelayMs);
    connect(&m_debounce, &QTimer::timeout, this, [this] {
        if (m_gifs)
            m_gifs->search(m_searchText);
    });
}

GifPickerState::GifPickerState(ProviderContainer &container, QObject *parent)
    : GifPickerState(parent)
{
    attach(&container);
}

void GifPickerState::componentComplete()
{
    attach(providerContainerOf(this));
}

// The saved GIFs once the picker has been drawn, whatever an earlier
// picker's search left in the notifier.
void GifPickerState::attach(ProviderContainer *container)
{
    if (!container)
        return;
    m_gifs = container->read(gifSearchProvider);
    Q_EMIT attached();
    QTimer::singleShot(0, this, [this] { m_gifs->loadSaved(); });
}

void GifPickerState::setRoomId(const QString &roomId)
{
    if (m_roomId == roomId)
        return;
    m_roomId = roomId;
    Q_EMIT roomIdChanged();
}

void GifPickerState::setSearchText(const QString &text)
{
    if (m_searchText == text)
        return;
    m_searchText = text;
    // Starting a running timer begins its interval again, and the search reads the text at
    // timeout, so a burst of typing gives one search for the last text.
    m_debounce.start();
    Q_EMIT searchTextChanged();
}

void GifPickerState::setSendError(const QString &error)
{
    if (m_sendError == error)
        return;
    m_sendError = error;
    Q_EMIT sendErrorChanged();
}

void GifPickerState::send(int row)
{
    if (!m_gifs || row < 0 || row >= m_gifs->state().results.size())
        return;
    sendGif(m_gifs->state().results.at(row));
}

QCoro::Task<> GifPickerState::sendGif(GifResult result)
{
    const QPointer<GifPickerState> self(this);
    // With two taps running, m_taps is 2, so the outcome of tap 1 is not shown, though its send
    // still runs to its end.
    const quint64 tap = ++m_taps;
    setSendError(QString());
    // Held locally so that the notifier survives the wait even if the picker is destroyed.
    const std::shared_ptr<GifSearchNotifier> gifs = m_gifs;
    const std::optional<QString> failure = co_await gifs->sendGif(m_roomId, result);
    if (!self || tap != self->m_taps)
        co_return;
    if (failure)
        self->setSendError(*failure);
    else
        Q_EMIT self->sent();
}

} // namespace ostrel
