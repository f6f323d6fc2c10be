#pragma once

#include "core/providers/provider_container.h"
#include "core/utils/logger.h"
#include "features/emoji/domain/sticker_set_protocol.h"
#include "features/emoji/presentation/models/sticker_set_list_model.h"

#include <QObject>
#include <QSet>

#include <QCoro/QCoroTask>

namespace ostrel {

// What the sticker-set search holds: the text its results belong to, the
// sets found, whether a search runs, and the sets being installed.
struct StickerSearchState
{
    QString query;
    QList<StickerSetPreview> results;
    bool isLoading = false;
    QSet<qint64> installingIds;

    // A copy with the given fields replaced.
    StickerSearchState copyWith(std::optional<QString> query, std::optional<QList<StickerSetPreview>> results = std::nullopt,
                                std::optional<bool> isLoading = std::nullopt, std::optional<QSet<qint64>> installingIds = std::nullopt) const;

    bool operator==(const StickerSearchState &) const = default;
};

// The search of a network's sticker sets (Telegram's, through the first
// account) and their installation, kept for the run so that the explore
// sheet shows the last results when it opens again. Only the newest
// search's answer is taken: a slower earlier one is dropped, and so are the
// covers of a list that a newer search replaced. An installed set is
// imported as a local pack at once, which the pickers' pack lists show live.
class StickerSearchNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString query READ query NOTIFY stateChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY stateChanged)
    Q_PROPERTY(ostrel::StickerSetListModel *results READ results CONSTANT)

public:
    explicit StickerSearchNotifier(ProviderContainer &container, QObject *parent = nullptr);

    const StickerSearchState &state() const { return m_state; }
    QString query() const { return m_state.query; }
    bool isLoading() const { return m_state.isLoading; }
    StickerSetListModel *results() { return &m_results; }

    // A blank query clears the state back to its start.
    QCoro::Task<> search(QString query);
    // Installs the set on the network and imports it locally; ends when
    // done, never fails (a failure is logged and the set can be tried again).
    QCoro::Task<> installPack(StickerSetPreview preview);

    Q_INVOKABLE void find(const QString &query) { search(query); }
    // The set of that row of the results.
    Q_INVOKABLE void install(int row);

Q_SIGNALS:
    void stateChanged();

private:
    std::shared_ptr<StickerSetService> service() const;
    void setState(StickerSearchState state);
    QCoro::Task<> downloadThumbnails(std::shared_ptr<StickerSetService> service, QList<StickerSetPreview> sets, quint64 search);

    ProviderContainer &m_container;
    StickerSearchState m_state;
    StickerSetListModel m_results;
    // Counts the searches started (and clears), so that an answer can tell
    // whether it is still the newest.
    quint64 m_search = 0;
    Logger m_log{QStringLiteral("StickerSearchNotifier")};
};

inline const Provider<StickerSearchNotifier> stickerSearchProvider{"stickerSearchProvider", [](Ref &ref) {
    return makeValue<StickerSearchNotifier>(ref.container());
}};

// Whether a network with sticker sets has an account signed in: the
// pickers then offer their explore tab.
inline const Provider<bool> stickerSetSearchAvailableProvider{"stickerSetSearchAvailableProvider", [](Ref &ref) {
    bool available = false;
    for (const std::shared_ptr<StickerSetProtocol> &protocol : ref.read(stickerSetProtocolsProvider)->all())
        available = protocol->hasAccount(ref) || available;
    return std::make_shared<bool>(available);
}};

} // namespace ostrel
