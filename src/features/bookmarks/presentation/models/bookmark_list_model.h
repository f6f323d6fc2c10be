/*
 * Declares a flat, read-only list model that owns its watch and offers the saved messages to QML
 * through named roles, with the error and loaded state as notifying properties.
 */
#pragma once

#include "database/daos/saved_messages_dao.h"
#include "features/bookmarks/domain/bookmarked_message.h"

#include <QAbstractListModel>

#include <memory>

namespace ostrel {

// Every saved message, of every account, newest saved first; follows the
// table. A failing query shows as `error` ("" while none).
class BookmarkListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(bool loaded READ isLoaded NOTIFY loadedChanged)

public:
    enum Role {
        // Starts past Qt::UserRole to keep clear of Qt's own roles; a new role also needs a case
        // in data() and a name in roleNames().
        EventIdRole = Qt::UserRole + 1,
        RoomIdRole,
        RoomNameRole,
        SenderUserIdRole,
        SenderNameRole,
        DisplayBodyRole,
        MessageTypeRole,
        OriginServerTsRole,
        SavedAtRole,
    };
    Q_ENUM(Role)

    explicit BookmarkListModel(std::unique_ptr<sql::Watch<std::vector<SavedMessage>>> watch, QObject *parent = nullptr);

    const QList<BookmarkedMessage> &bookmarks() const { return m_bookmarks; }
    const QString &error() const { return m_error; }
    bool isLoaded() const { return m_loaded; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void errorChanged();
    void loadedChanged();

private:
    void reload();

    std::unique_ptr<sql::Watch<std::vector<SavedMessage>>> m_watch;
    QList<BookmarkedMessage> m_bookmarks;
    QString m_error;
    // Stays true once the first value has arrived, even if the query fails later; a failure before
    // that leaves it false.
    bool m_loaded = false;
};

} // namespace ostrel
