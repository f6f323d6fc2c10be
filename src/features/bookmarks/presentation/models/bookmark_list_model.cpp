/*
 * Turns the watched query of saved messages into rows for Qt views. Each new value of the watch
 * runs reload(), which converts the rows and swaps the whole list inside a model reset; data()
 * answers from that list alone. A query error only sets the error text, so rows already loaded
 * stay until a later value replaces them and clears it.
 */
#include "features/bookmarks/presentation/models/bookmark_list_model.h"

namespace ostrel {

BookmarkListModel::BookmarkListModel(std::unique_ptr<sql::Watch<std::vector<SavedMessage>>> watch, QObject *parent)
    : QAbstractListModel(parent), m_watch(std::move(watch))
{
    connect(m_watch.get(), &sql::WatchBase::valueChanged, this, &BookmarkListModel::reload);
    connect(m_watch.get(), &sql::WatchBase::error, this, [this](const QString &message) {
        m_error = message;
        Q_EMIT errorChanged();
    });
}

void BookmarkListModel::reload()
{
    // Converted before the reset begins, so views meet either the old list or the complete new
    // one.
    QList<BookmarkedMessage> bookmarks;
    for (const auto &row : *m_watch->value())
        bookmarks.append(BookmarkedMessage::fromRow(row));
    beginResetModel();
    m_bookmarks = std::move(bookmarks);
    endResetModel();
    if (!m_error.isEmpty()) {
        m_error.clear();
        Q_EMIT errorChanged();
    }
    // std::exchange returns the former flag, so loadedChanged goes out once, on the first value.
    if (!std::exchange(m_loaded, true))
        Q_EMIT loadedChanged();
}

int BookmarkListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_bookmarks.size());
}

QVariant BookmarkListModel::data(const QModelIndex &index, int role) const
{
    // Past this check the row lies within the list, which at() requires.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const BookmarkedMessage &bookmark = m_bookmarks.at(index.row());
    switch (role) {
    case EventIdRole: return bookmark.eventId;
    case RoomIdRole: return bookmark.roomId;
    case RoomNameRole: return bookmark.roomName.value_or(QString());
    case SenderUserIdRole: return bookmark.senderUserId;
    // A sender without a stored display name appears under the user id.
    case SenderNameRole: return bookmark.senderDisplayName.value_or(bookmark.senderUserId);
    case Qt::DisplayRole:
    case DisplayBodyRole: return bookmark.displayBody();
    case MessageTypeRole: return bookmark.messageType.value_or(QString());
    case OriginServerTsRole: return bookmark.originServerTs;
    case SavedAtRole: return bookmark.savedAt;
    default: return {};
    }
}

QHash<int, QByteArray> BookmarkListModel::roleNames() const
{
    return {{EventIdRole, "eventId"},           {RoomIdRole, "roomId"},           {RoomNameRole, "roomName"},
            {SenderUserIdRole, "senderUserId"}, {SenderNameRole, "senderName"},   {DisplayBodyRole, "displayBody"},
            {MessageTypeRole, "messageType"},   {OriginServerTsRole, "originServerTs"}, {SavedAtRole, "savedAt"}};
}

} // namespace ostrel
