#pragma once

#include "database/sql/watch.h"
#include "database/tables/emoji_packs_table.h"

#include <QAbstractListModel>
#include <QHash>

#include <functional>
#include <memory>
#include <vector>

namespace ostrel {

class EmojiRepository;

// The local emoji packs, live (a set imported for several accounts once),
// each with the image of one of its emoji as
// its thumbnail once that is known to exist on disk, and its own avatar
// picture when that file exists. A pack's thumbnail is looked up the first
// time a view asks for it (a strip of hundreds of tabs shows a few), and
// `thumbnailLoading` holds while that lookup runs.
class EmojiPackListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { PackIdRole = Qt::UserRole + 1, NameRole, SourceRole, ThumbnailRole, ThumbnailLoadingRole, AvatarRole };
    Q_ENUM(Role)

    explicit EmojiPackListModel(std::shared_ptr<EmojiRepository> repository, QObject *parent = nullptr);

    // Empty while the first answer is awaited.
    const std::optional<std::vector<EmojiPackRow>> &packs() const { return m_watch->value(); }
    // The packs listed, in order.
    const std::vector<EmojiPackRow> &rows() const { return m_rows; }
    const EmojiPackRow *pack(qint64 packId) const;
    // Why the packs could not be read; empty once they come.
    const QString &error() const { return m_error; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void loaded();
    void failed(const QString &message);

private:
    struct Thumbnail
    {
        bool loading = true;
        QString url; // empty when the pack has no picture on disk
    };

    void takePacks();
    Thumbnail thumbnail(qint64 packId) const;
    QCoro::Task<> findThumbnail(qint64 packId);

    std::shared_ptr<EmojiRepository> m_repository;
    std::unique_ptr<sql::Watch<std::vector<EmojiPackRow>>> m_watch;
    std::vector<EmojiPackRow> m_rows;
    // By pack id; filled as views ask.
    mutable QHash<qint64, Thumbnail> m_thumbnails;
    QString m_error;
};

} // namespace ostrel
