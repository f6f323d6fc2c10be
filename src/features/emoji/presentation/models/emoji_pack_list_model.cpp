/*
 * Lists the emoji packs of a live database query and finds their pictures on demand. Each value of
 * the watch goes to takePacks, which rebuilds the rows. When a view reads a thumbnail role,
 * thumbnail() records a loading entry and starts findThumbnail, which later stores the result and
 * emits dataChanged so that the view reads it. The entries are kept by pack id and not by row, so
 * a picture once found survives a reset.
 */
#include "features/emoji/presentation/models/emoji_pack_list_model.h"

#include "features/emoji/data/emoji_repository.h"

#include <QFileInfo>
#include <QPointer>
#include <QSet>
#include <QUrl>

namespace ostrel {

EmojiPackListModel::EmojiPackListModel(std::shared_ptr<EmojiRepository> repository, QObject *parent)
    : QAbstractListModel(parent), m_repository(std::move(repository)), m_watch(m_repository->watchAllPacks())
{
    connect(m_watch.get(), &sql::WatchBase::valueChanged, this, &EmojiPackListModel::takePacks);
    // An error leaves the rows as they were. The message stays until takePacks clears it.
    connect(m_watch.get(), &sql::WatchBase::error, this, [this](const QString &message) {
        m_error = message;
        Q_EMIT failed(message);
    });
}

// The pointer leads into m_rows and is valid only until the next takePacks. An id that was left
// out as a duplicate gives null, like an unknown one.
const EmojiPackRow *EmojiPackListModel::pack(qint64 packId) const
{
    const auto found = std::find_if(m_rows.begin(), m_rows.end(), [packId](const EmojiPackRow &row) { return row.id == packId; });
    return found == m_rows.end() ? nullptr : &*found;
}

// A set that two accounts both have (the same source and id, imported once
// for each) is one pack here: the first in the order.
void EmojiPackListModel::takePacks()
{
    beginResetModel();
    m_rows.clear();
    QSet<std::pair<QString, QString>> seen;
    for (const EmojiPackRow &row : *m_watch->value()) {
        // A pack without a source id is never merged, so two such packs both stay. Of two rows
        // with source "a" and id "7", the second is left out, while source "b" with id "7" is a
        // pack of its own.
        const bool shared = row.sourceId && !row.sourceId->isEmpty();
        if (!shared || !seen.contains({row.source, *row.sourceId}))
            m_rows.push_back(row);
        if (shared)
            seen.insert({row.source, *row.sourceId});
    }
    endResetModel();
    m_error.clear();
    // A pack that had no picture may have one now: it is looked up again
    // when next shown.
    m_thumbnails.removeIf([](const auto &entry) { return !entry.value().loading && entry.value().url.isEmpty(); });
    Q_EMIT loaded();
}

EmojiPackListModel::Thumbnail EmojiPackListModel::thumbnail(qint64 packId) const
{
    const auto found = m_thumbnails.constFind(packId);
    if (found != m_thumbnails.constEnd())
        return *found;
    // The entry must be there before the lookup starts: a view reads two thumbnail roles per pack,
    // and the second read finds this entry instead of starting another lookup.
    m_thumbnails.insert(packId, Thumbnail{});
    // The answer comes from the database worker, after this call.
    const_cast<EmojiPackListModel *>(this)->findThumbnail(packId);
    return Thumbnail{};
}

QCoro::Task<> EmojiPackListModel::findThumbnail(qint64 packId)
{
    // The model can be destroyed while the query runs, so it is watched through `self`, and the
    // local shared pointer keeps the repository alive until the answer comes.
    QPointer<EmojiPackListModel> self(this);
    const std::shared_ptr<EmojiRepository> repository = m_repository;
    std::optional<QString> path;
    try {
        path = co_await repository->getFirstEmojiPath(packId);
    } catch (...) {
        // The pack shows the letters of its name instead.
    }
    if (!self)
        co_return;
    // A failed lookup is stored too, as not loading with an empty URL, so that repaints do not
    // repeat it. takePacks removes such entries.
    m_thumbnails.insert(packId, {.loading = false, .url = path && QFileInfo::exists(*path) ? QUrl::fromLocalFile(*path).toString() : QString()});
    // The rows may have been rebuilt during the wait, so the pack is found by its id. If it is
    // gone, nothing is emitted.
    for (int row = 0; row < rowCount(); ++row) {
        if (m_rows.at(row).id == packId)
            Q_EMIT dataChanged(index(row), index(row), {ThumbnailRole, ThumbnailLoadingRole});
    }
}

int EmojiPackListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant EmojiPackListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const EmojiPackRow &row = m_rows.at(index.row());
    switch (role) {
    case PackIdRole: return row.id;
    case NameRole: return row.name;
    case SourceRole: return row.source;
    case ThumbnailRole: return thumbnail(row.id).url;
    case ThumbnailLoadingRole: return thumbnail(row.id).loading;
    case AvatarRole: return row.avatarPath && QFileInfo(*row.avatarPath).isFile() ? QUrl::fromLocalFile(*row.avatarPath).toString() : QString();
    }
    return {};
}

QHash<int, QByteArray> EmojiPackListModel::roleNames() const
{
    return {{PackIdRole, "packId"}, {NameRole, "name"}, {SourceRole, "source"}, {ThumbnailRole, "thumbnail"},
            {ThumbnailLoadingRole, "thumbnailLoading"}, {AvatarRole, "avatar"}};
}

} // namespace ostrel
