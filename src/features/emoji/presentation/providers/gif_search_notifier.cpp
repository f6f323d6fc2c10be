/*
 * Runs GIF loads, searches, thumbnail downloads and sends as coroutines over one shared state. A
 * load or search takes a number from begin, waits for the source, and hands its answer to finish,
 * which accepts it only if the number is still the newest; thumbnails follow an accepted answer.
 * State changes go through setState, which keeps the list model in step. Since other coroutines
 * may change the state during a wait, it is copied from m_state afresh just before each change.
 */
#include "features/emoji/presentation/providers/gif_search_notifier.h"

#include "core/providers/async_value.h"
#include "features/chat/presentation/providers/chat_providers.h"

#include <QFileInfo>
#include <QPointer>

namespace ostrel {

namespace {

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

} // namespace

GifSearchNotifier::GifSearchNotifier(ProviderContainer &container)
    : m_container(container)
{
}

void GifSearchNotifier::setState(GifSearchState state)
{
    // The model is filled before the signal, so a slot that reacts to stateChanged finds state and
    // model in agreement.
    m_state = std::move(state);
    m_resultsModel.setResults(m_state.results);
    Q_EMIT stateChanged();
}

quint64 GifSearchNotifier::begin(const QString &query)
{
    // Starting from the current state keeps the old results on screen while the new ones load, and
    // leaves isSending as it is.
    GifSearchState loading = m_state;
    loading.query = query;
    loading.isLoading = true;
    setState(std::move(loading));
    return ++m_generation;
}

bool GifSearchNotifier::finish(quint64 generation, const GifResults &results)
{
    // If search A got number 1 and search B number 2, A's late answer fails this test, and
    // isLoading stays true until B's answer arrives.
    if (generation != m_generation) {
        m_log.info(QStringLiteral("Dropped the answer of an earlier GIF search (") + QString::number(results.size()) + QStringLiteral(" results)"));
        return false;
    }
    GifSearchState done = m_state;
    done.results = results;
    done.isLoading = false;
    setState(std::move(done));
    return true;
}

QCoro::Task<> GifSearchNotifier::loadSaved()
{
    const QPointer<GifSearchNotifier> self(this);
    const quint64 generation = begin(QString());
    const std::shared_ptr<GifSource> source = m_container.read(gifSourceProvider);
    if (!source) {
        // Without a source the current list is handed back as the answer, so it stays shown and
        // isLoading is cleared.
        finish(generation, m_state.results);
        co_return;
    }
    const GifResults saved = co_await source->getSavedAnimations();
    // A dropped answer starts no downloads, since its list never reached the screen.
    if (self && self->finish(generation, saved))
        co_await self->downloadThumbnails(source, saved, generation);
}

QCoro::Task<> GifSearchNotifier::search(QString query)
{
    if (query.trimmed().isEmpty()) {
        co_await loadSaved();
        co_return;
    }
    const QPointer<GifSearchNotifier> self(this);
    m_log.info(QStringLiteral("GIF search triggered: ") + quoted(query));
    const quint64 generation = begin(query);
    const std::shared_ptr<GifSource> source = m_container.read(gifSourceProvider);
    if (!source) {
        m_log.warning(QStringLiteral("GIF search aborted: no TelegramClientManager available"));
        finish(generation, m_state.results);
        co_return;
    }
    const GifResults found = co_await source->searchAnimations(query);
    if (!self)
        co_return;
    m_log.info(QStringLiteral("GIF search complete: ") + QString::number(found.size()) + QStringLiteral(" results for ") + quoted(query));
    if (finish(generation, found))
        co_await downloadThumbnails(source, found, generation);
}

// One after the other, in list order; a list that is no longer shown
// downloads no more.
QCoro::Task<> GifSearchNotifier::downloadThumbnails(std::shared_ptr<GifSource> source, GifResults list, quint64 generation)
{
    const QPointer<GifSearchNotifier> self(this);
    int onDisk = 0;
    int downloaded = 0;
    int failed = 0;
    int stale = 0;
    int missingId = 0;
    for (qsizetype position = 0; position < list.size(); ++position) {
        const GifResult &entry = list.at(position);
        if (entry.thumbnailPath && QFileInfo::exists(*entry.thumbnailPath)) {
            ++onDisk;
            continue;
        }
        // A path whose file has vanished is counted here and the entry then goes on to a download,
        // so it is counted twice. One entry on disk and one stale entry downloaded again give 1 +
        // 1 + 1 = 3 for a list of 2.
        if (entry.thumbnailPath)
            ++stale;
        if (!entry.thumbnailFileId) {
            ++missingId;
            continue;
        }
        const std::optional<QString> path = co_await source->downloadThumbnail(*entry.thumbnailFileId);
        // The number moves on as soon as a newer load or search begins, before its answer comes,
        // so the old list stops downloading at once, without the summary below.
        if (!self || self->m_generation != generation)
            co_return;
        if (!path) {
            ++failed;
            continue;
        }
        ++downloaded;
        const GifResults &shown = m_state.results;
        // The place is checked by id as well as by position, so that a path cannot land on a
        // different GIF.
        if (position < shown.size() && shown.at(position).id == entry.id) {
            // Taken from m_state and not from `list`, which lacks the thumbnails patched in so
            // far.
            GifSearchState patched = m_state;
            patched.results[position] = entry.withThumbnailPath(*path);
            setState(std::move(patched));
        }
    }
    m_log.info(QStringLiteral("Thumbnails: %1 on disk, %2 downloaded, %3 failed, %4 stale, %5 missing ID (of %6)")
                   .arg(onDisk).arg(downloaded).arg(failed).arg(stale).arg(missingId).arg(list.size()));
}

QCoro::Task<std::optional<QString>> GifSearchNotifier::sendGif(QString roomId, GifResult result)
{
    const std::shared_ptr<GifSource> source = m_container.read(gifSourceProvider);
    if (!source)
        co_return tr("GIFs are sent through Telegram: sign in to a Telegram account first.");
    const QPointer<GifSearchNotifier> self(this);
    // A count instead of a flag: two overlapping sends take m_sends through 1, 2, 1, 0, and
    // isSending turns false only at the last step. Each +1 therefore needs its -1, on failure too.
    const auto sending = [this](int change) {
        m_sends += change;
        GifSearchState state = m_state;
        state.isSending = m_sends > 0;
        setState(std::move(state));
    };
    sending(+1);
    std::optional<QString> failure;
    // Exceptions from the download or the backend become text here, so the caller has only one
    // kind of failure to handle.
    try {
        failure = co_await downloadAndSend(roomId, source, result);
    } catch (...) {
        const QString reason = describeException(std::current_exception());
        if (self)
            self->m_log.warning(QStringLiteral("Failed to send GIF: ") + reason);
        failure = tr("The GIF was not sent: %1. Tap it to try again.").arg(reason);
    }
    // The lambda works on the captured `this`, so it may run only while the notifier exists.
    if (self)
        sending(-1);
    co_return failure;
}

// Downloads the animation and hands it to the room's backend; throws what
// the backend throws.
QCoro::Task<std::optional<QString>> GifSearchNotifier::downloadAndSend(QString roomId, std::shared_ptr<GifSource> source, GifResult result)
{
    const QPointer<GifSearchNotifier> self(this);
    const std::optional<QString> path = co_await source->downloadAnimation(result.id, result.mimeType);
    // The steps below use members, so without the notifier the send ends here, before a backend is
    // asked.
    if (!self)
        co_return std::nullopt;
    if (!path) {
        m_log.warning(QStringLiteral("Failed to download GIF for sending"));
        co_return tr("The GIF could not be downloaded. Tap it to try again.");
    }
    // A backend without animations would take the GIF and send nothing.
    const std::shared_ptr<ChatBackend> backend = m_container.read(chatBackendProvider, roomId);
    if (!backend || !backend->supports(ChatCapability::SendAnimation)) {
        m_log.warning(QStringLiteral("Failed to send GIF: the room ") + roomId + QStringLiteral(" takes no animations"));
        co_return tr("GIFs cannot be sent into this room.");
    }
    co_await backend->sendAnimation(roomId, *path, result.height, result.width);
    co_return std::nullopt;
}

} // namespace ostrel
