/*
 * Searches sticker sets through the first account service available and installs chosen ones. Each
 * step builds a changed copy of one state value and passes it to setState, which updates the list
 * model and notifies listeners. The coroutines overlap: covers load after a search has answered,
 * and installs run beside both. After each wait they therefore check that the notifier still
 * exists and start from the current state, while a search number tells outdated answers apart.
 */
#include "features/emoji/presentation/providers/sticker_search_notifier.h"

#include "core/providers/async_value.h"

#include <QPointer>

namespace ostrel {

// An absent argument keeps the field, whereas an empty value replaces it: std::nullopt for the
// results leaves the list, an empty list clears it.
StickerSearchState StickerSearchState::copyWith(std::optional<QString> newQuery, std::optional<QList<StickerSetPreview>> newResults,
                                                std::optional<bool> loading, std::optional<QSet<qint64>> installing) const
{
    StickerSearchState copy = *this;
    if (newQuery)
        copy.query = std::move(*newQuery);
    if (newResults)
        copy.results = std::move(*newResults);
    if (loading)
        copy.isLoading = *loading;
    if (installing)
        copy.installingIds = std::move(*installing);
    return copy;
}

StickerSearchNotifier::StickerSearchNotifier(ProviderContainer &container, QObject *parent)
    : QObject(parent)
    , m_container(container)
{
}

// Asked anew for each search and install, so a changed account is noticed. The first protocol with
// a service wins; null means none has one.
std::shared_ptr<StickerSetService> StickerSearchNotifier::service() const
{
    for (const std::shared_ptr<StickerSetProtocol> &protocol : m_container.read(stickerSetProtocolsProvider)->all()) {
        if (std::shared_ptr<StickerSetService> service = protocol->firstAccountService(m_container))
            return service;
    }
    return nullptr;
}

void StickerSearchNotifier::setState(StickerSearchState state)
{
    // An equal state causes no model update and no signal.
    if (state == m_state)
        return;
    m_state = std::move(state);
    m_results.setSets(m_state.results, m_state.installingIds);
    Q_EMIT stateChanged();
}

QCoro::Task<> StickerSearchNotifier::search(QString query)
{
    // The number is taken before the blank check, so clearing the text also outdates a search
    // still under way.
    const quint64 search = ++m_search;
    if (query.trimmed().isEmpty()) {
        setState(StickerSearchState{});
        co_return;
    }
    // The previous results stay in place while the new search runs.
    setState(m_state.copyWith(query, std::nullopt, true));
    const std::shared_ptr<StickerSetService> found = service();
    if (!found) {
        setState(m_state.copyWith(std::nullopt, std::nullopt, false));
        co_return;
    }
    const QPointer<StickerSearchNotifier> self(this);
    const QList<StickerSetPreview> sets = co_await found->searchStickerSets(query);
    // If search 1 for "ca" answers after search 2 for "cat" has begun, 1 differs from 2 and the
    // answer is dropped; isLoading stays true for search 2. The pointer is tested first because
    // m_search belongs to the notifier.
    if (!self || search != m_search)
        co_return;
    setState(m_state.copyWith(std::nullopt, sets, false));
    // Not awaited, so the search ends with the list shown and the covers follow one by one.
    downloadThumbnails(found, sets, search);
}

// One cover at a time, each patched in only where the same set still
// stands at the same place.
QCoro::Task<> StickerSearchNotifier::downloadThumbnails(std::shared_ptr<StickerSetService> service, QList<StickerSetPreview> sets,
                                                        quint64 search)
{
    const QPointer<StickerSearchNotifier> self(this);
    for (qsizetype i = 0; i < sets.size(); ++i) {
        // Sets that already have a cover, or have no file to load one from, cost no request.
        if (sets.at(i).thumbnailPath || !sets.at(i).thumbnailFileId)
            continue;
        const std::optional<QString> path = co_await service->downloadStickerSetThumbnail(*sets.at(i).thumbnailFileId);
        if (!self || search != m_search)
            co_return;
        if (!path || i >= m_state.results.size() || m_state.results.at(i).id != sets.at(i).id)
            continue;
        // The entry as it stands now: an install may have marked it meanwhile.
        QList<StickerSetPreview> results = m_state.results;
        results[i] = results.at(i).copyWith(std::nullopt, *path);
        setState(m_state.copyWith(std::nullopt, std::move(results)));
    }
}

void StickerSearchNotifier::install(int row)
{
    // Rows outside the current results are ignored.
    if (row >= 0 && row < m_state.results.size())
        installPack(m_state.results.at(row));
}

QCoro::Task<> StickerSearchNotifier::installPack(StickerSetPreview preview)
{
    const std::shared_ptr<StickerSetService> found = service();
    // A set already being installed is not started twice. Its id is entered below before the first
    // wait, so a second call finds it.
    if (!found || m_state.installingIds.contains(preview.id))
        co_return;
    QSet<qint64> installing = m_state.installingIds;
    installing.insert(preview.id);
    setState(m_state.copyWith(std::nullopt, std::nullopt, std::nullopt, installing));
    const QPointer<StickerSearchNotifier> self(this);
    std::optional<QString> failure;
    try {
        // The import runs only after the install has succeeded; an exception from either step
        // counts as a failure of the whole.
        co_await found->installStickerSet(preview.id);
        co_await found->importStickerSetById(preview.id);
    } catch (...) {
        failure = describeException(std::current_exception());
    }
    if (!self)
        co_return;
    // Read after the waits, so covers or a newer search's results that arrived meanwhile are kept.
    // The set is then found by id, as its row may have changed or gone.
    QList<StickerSetPreview> results = m_state.results;
    if (failure) {
        m_log.warning(QStringLiteral("Failed to install sticker pack ") + preview.name + QStringLiteral(": ") + *failure);
    } else {
        for (StickerSetPreview &set : results) {
            if (set.id == preview.id)
                set = set.copyWith(true);
        }
    }
    // Also read again, for installs that overlap: if 7 started, then 9, the set is {7, 9} and
    // removing 7 leaves {9}. The copy made at the start held only 7 and would lose 9.
    installing = m_state.installingIds;
    installing.remove(preview.id);
    setState(m_state.copyWith(std::nullopt, std::move(results), std::nullopt, std::move(installing)));
}

} // namespace ostrel
