#pragma once

#include "database/daos/saved_messages_dao.h"
#include "features/chat/domain/message_display.h"

#include <QObject>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>

namespace ostrel {

// Saves and removes messages. Each operation takes the DAO once at its start;
// failures reach the caller and leave the message as it was.
class BookmarksNotifier : public QObject
{
    Q_OBJECT

public:
    using DaoSource = std::function<std::shared_ptr<SavedMessagesDao>()>;
    // The active account's user id, "" without one.
    using AccountSource = std::function<QString()>;

    BookmarksNotifier(DaoSource dao, AccountSource account, QObject *parent = nullptr);

    // Removes the message when it is saved (whatever room or account it was
    // saved from) and answers false; else saves it and answers true.
    QCoro::Task<bool> toggleBookmark(MessageDisplay message, QString roomId, std::optional<QString> roomName);
    QCoro::Task<> removeBookmark(QString eventId);
    // removeBookmark for the views: a failure is only logged, and the list
    // keeps showing the row.
    Q_INVOKABLE void remove(const QString &eventId);

    // The toast after a toggle: "Message bookmarked" or "Bookmark removed".
    Q_INVOKABLE static QString toastText(bool saved);

private:
    // Reads nothing of the notifier after its await.
    QCoro::Task<> removeLogged(QString eventId);

    DaoSource m_dao;
    AccountSource m_account;
};

// Whether one message is saved, following the table.
class BookmarkStatus : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool saved READ isSaved NOTIFY savedChanged)

public:
    explicit BookmarkStatus(std::unique_ptr<sql::Watch<bool>> watch, QObject *parent = nullptr);
    bool isSaved() const { return m_watch->value().value_or(false); }

Q_SIGNALS:
    void savedChanged();

private:
    std::unique_ptr<sql::Watch<bool>> m_watch;
};

} // namespace ostrel
