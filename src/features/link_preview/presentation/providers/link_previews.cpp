/*
 * Hands out one card per address and fills it in two steps, first the texts, then the picture.
 * Views get the card at once and follow it through its changed signal.
 */
#include "features/link_preview/presentation/providers/link_previews.h"

#include <QPointer>

namespace ostrel {

void LinkPreview::settle(std::optional<LinkPreviewData> data)
{
    m_ready = true;
    m_data = std::move(data);
    Q_EMIT changed();
}

void LinkPreview::setPicture(const QString &source)
{
    m_pictureSource = source;
    Q_EMIT changed();
}

LinkPreviews::LinkPreviews(std::shared_ptr<LinkPreviewRepository> repository, QObject *parent)
    : QObject(parent)
    , m_repository(std::move(repository))
{
}

LinkPreview *LinkPreviews::preview(const QString &address)
{
    if (LinkPreview *card = m_cards.value(address))
        return card;
    auto *card = new LinkPreview(this);
    // Registered before loading starts, so a repeated request finds this card. It stays registered
    // even when the fetch gives nothing.
    m_cards.insert(address, card);
    load(address, card);
    return card;
}

QCoro::Task<> LinkPreviews::load(QString address, LinkPreview *card)
{
    std::shared_ptr<LinkPreviewRepository> repository = m_repository;
    // The card may be deleted during either wait, so it is checked after each.
    QPointer<LinkPreview> guarded(card);
    std::optional<LinkPreviewData> data = co_await repository->fetchPreview(address);
    // Taken now, because settle receives the data by move.
    const std::optional<QString> pictureAddress = data ? data->imageUrl : std::nullopt;
    if (!guarded)
        co_return;
    guarded->settle(std::move(data));
    if (!pictureAddress)
        co_return;
    const std::optional<QString> picture = co_await repository->fetchPicture(*pictureAddress);
    if (guarded && picture)
        guarded->setPicture(*picture);
}

} // namespace ostrel
