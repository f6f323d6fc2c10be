#pragma once

#include "core/providers/provider_container.h"
#include "core/utils/logger.h"
#include "features/emoji/domain/gif_source.h"
#include "features/emoji/presentation/models/gif_result_list_model.h"

#include <QObject>

#include <QCoro/QCoroTask>

namespace ostrel {

// What the GIF picker shows: the results of the latest search (`query`
// empty: the saved GIFs), whether one is running, and whether a GIF is
// being sent.
struct GifSearchState
{
    QString query;
    GifResults results;
    bool isLoading = false;
    bool isSending = false;
};

// Searches GIFs, fills in their thumbnails and sends them, through the
// GIF source of the moment (gifSourceProvider). Searches overlap: only the
// answer of the latest one is shown, and an earlier answer that comes later
// is dropped. Thumbnails are downloaded one at a time after their list is
// shown, each patched into the list while it is still the one shown. Kept
// for the run, so that a picker opened again shows the last results.
class GifSearchNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString query READ query NOTIFY stateChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(bool isSending READ isSending NOTIFY stateChanged)
    Q_PROPERTY(GifResultListModel *results READ resultsModel CONSTANT)

public:
    explicit GifSearchNotifier(ProviderContainer &container);

    const GifSearchState &state() const { return m_state; }
    QString query() const { return m_state.query; }
    bool isLoading() const { return m_state.isLoading; }
    bool isSending() const { return m_state.isSending; }
    GifResultListModel *resultsModel() { return &m_resultsModel; }

    // The saved GIFs of the account GIFs come from.
    QCoro::Task<> loadSaved();
    // A blank query shows the saved GIFs.
    QCoro::Task<> search(QString query);
    // Downloads the GIF's animation and sends it into the room. Never
    // fails: gives none once the GIF is sent, else why it was not, in
    // words for the user.
    QCoro::Task<std::optional<QString>> sendGif(QString roomId, GifResult result);

Q_SIGNALS:
    void stateChanged();

private:
    void setState(GifSearchState state);
    // Starts a load or search; older ones still running are stale from now.
    quint64 begin(const QString &query);
    // Shows the answer of load or search `generation` unless a newer one
    // started meanwhile; false when it was dropped.
    bool finish(quint64 generation, const GifResults &results);
    QCoro::Task<> downloadThumbnails(std::shared_ptr<GifSource> source, GifResults list, quint64 generation);
    QCoro::Task<std::optional<QString>> downloadAndSend(QString roomId, std::shared_ptr<GifSource> source, GifResult result);

    ProviderContainer &m_container;
    GifSearchState m_state;
    GifResultListModel m_resultsModel;
    quint64 m_generation = 0;
    // Sends may overlap; the state shows one while any runs.
    int m_sends = 0;
    Logger m_log{QStringLiteral("GifSearchNotifier")};
};

inline const Provider<GifSearchNotifier> gifSearchProvider{"gifSearchProvider", [](Ref &ref) {
    return makeValue<GifSearchNotifier>(ref.container());
}};

} // namespace ostrel
