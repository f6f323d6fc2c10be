/*
 * Adds and removes saved messages through a DAO asked for at the start of each operation, and
 * relays whether one message is saved. toggleBookmark and removeBookmark are coroutines that pass
 * exceptions to whoever awaits them, while remove() starts removeLogged, which turns them into a
 * log entry.
 */
#include "features/bookmarks/presentation/providers/bookmarks_notifier.h"

#include "core/utils/logger.h"

namespace ostrel {

namespace {

const Logger &log()
{
    static const Logger logger(QStringLiteral("BookmarksProvider"));
    return logger;
}

} // namespace

BookmarksNotifier::BookmarksNotifier(DaoSource dao, AccountSource account, QObject *parent)
    : QObject(parent), m_dao(std::move(dao)), m_account(std::move(account))
{
}

QString BookmarksNotifier::toastText(bool saved)
{
    return saved ? QStringLiteral("Message bookmarked") : QStringLiteral("Bookmark removed");
}

QCoro::Task<bool> BookmarksNotifier::toggleBookmark(MessageDisplay message, QString roomId, std::optional<QString> roomName)
{
    // Held in the coroutine frame, this pointer keeps the DAO alive across the awaits, and the
    // check and the write go to the same one.
    auto dao = m_dao();
    auto checking = dao->isBookmarked(message.eventId);
    if (co_await std::move(checking)) {
        auto removing = dao->removeBookmark(message.eventId);
        co_await std::move(removing);
        log().info(QStringLiteral("Removed bookmark: ") + message.eventId);
        co_return false;
    }
    // The account is asked for only here, after the awaited check, so the notifier must outlive
    // that wait and the row gets the account active now.
    SavedMessagesCompanion row{.eventId = message.eventId,
                               .roomId = roomId,
                               .roomName = roomName,
                               .accountUserId = m_account(),
                               .senderUserId = message.senderId,
                               .senderDisplayName = std::optional(message.senderDisplayName),
                               .body = std::optional(message.body),
                               .formattedBody = message.formattedBody,
                               .messageType = message.messageType,
                               .mediaUrl = message.mediaUrl,
                               .mimetype = message.mimetype,
                               .originServerTs = message.timestamp};
    auto adding = dao->addBookmark(std::move(row));
    co_await std::move(adding);
    log().info(QStringLiteral("Bookmarked message: ") + message.eventId);
    co_return true;
}

QCoro::Task<> BookmarksNotifier::removeBookmark(QString eventId)
{
    auto dao = m_dao();
    auto removing = dao->removeBookmark(eventId);
    co_await std::move(removing);
    log().info(QStringLiteral("Removed bookmark: ") + eventId);
}

void BookmarksNotifier::remove(const QString &eventId)
{
    // The returned task is dropped, but a QCoro task starts at once and runs on without its
    // handle. removeLogged takes its own copy of the id because the caller's reference may end
    // first.
    removeLogged(eventId);
}

QCoro::Task<> BookmarksNotifier::removeLogged(QString eventId)
{
    try {
        auto removing = removeBookmark(eventId);
        co_await std::move(removing);
    } catch (const std::exception &error) {
        log().warning(QStringLiteral("Removing bookmark failed: ") + eventId, QString::fromUtf8(error.what()));
    }
}

BookmarkStatus::BookmarkStatus(std::unique_ptr<sql::Watch<bool>> watch, QObject *parent) : QObject(parent), m_watch(std::move(watch))
{
    // The watch holds the state and isSaved() reads it there, so only the signal is passed on.
    connect(m_watch.get(), &sql::WatchBase::valueChanged, this, &BookmarkStatus::savedChanged);
}

} // namespace ostrel
