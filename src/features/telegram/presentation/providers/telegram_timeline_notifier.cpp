/*
 * Keeps the message list of each opened Telegram chat in step with TDLib. ensureTimeline starts
 * open, which opens the chat, subscribes to the client's updates, shows the stored messages and
 * then asks for the server's page. Pages and arriving messages go through merge, which keeps rows
 * newest first, starts media downloads and queues the messages to be marked as viewed; edits,
 * reactions and deletions change the rows directly. The state of a room lives in m_rooms and its
 * rows in m_messages, and coroutines look entries up again after a co_await, since both may have
 * changed meanwhile.
 */
#include "features/telegram/presentation/providers/telegram_timeline_notifier.h"

#include "core/providers/async_value.h"
#include "features/telegram/data/telegram_message_content.h"
#include "features/telegram/data/tdlib_directories.h"
#include "features/rooms/domain/conversation_key.h"
#include "features/telegram/data/telegram_room_repository.h"
#include "features/telegram/data/telegram_send_outcome.h"
#include "features/telegram/data/telegram_write_access.h"

#include <QJsonArray>

#include <QCoro/QCoroCore>

#include <algorithm>
#include <limits>

namespace ostrel {

namespace {

const QString typeKey = QStringLiteral("@type");

// Limits the ids in one viewMessages request; viewNewMessages collects from the newest row down,
// so the newest are the ones that fit.
constexpr int maxViewedAtOnce = 100;

// Unsent texts sort as the newest: they stay by the composer.
qint64 idOfView(const MessageDisplay &view)
{
    if (TelegramTimelineNotifier::isUnsent(view.eventId))
        return std::numeric_limits<qint64>::max();
    // An event id that holds no message id counts as 0 and sorts below positive ids, at the old
    // end of the list.
    return TelegramTimelineRepository::messageIdOf(view.eventId).value_or(0);
}

QString downloadKey(const QString &eventId, bool thumbnail)
{
    // A message's media and its thumbnail are fetched separately under one event id. The suffix
    // keeps them apart in the room's downloading set: event "x" gives the keys "x" and
    // "x/thumbnail".
    return thumbnail ? eventId + QStringLiteral("/thumbnail") : eventId;
}

bool newerFirst(const MessageDisplay &a, const MessageDisplay &b)
{
    // A strict comparison, as std::stable_sort requires: two unsent texts share the largest id, so
    // neither precedes the other and they keep the order they had.
    return idOfView(a) > idOfView(b);
}

bool bringsMessage(const QString &type)
{
    return type == QLatin1String("updateNewMessage") || type == QLatin1String("updateMessageSendSucceeded")
           || type == QLatin1String("updateMessageSendFailed");
}

// The update's chat: "chat_id", or the message's own.
std::optional<qint64> chatOfUpdate(const QJsonObject &update)
{
    if (bringsMessage(update.value(typeKey).toString()))
        return TelegramRoomRepository::idOf(update.value(QStringLiteral("message")).toObject().value(QStringLiteral("chat_id")));
    return TelegramRoomRepository::idOf(update.value(QStringLiteral("chat_id")));
}

} // namespace

TelegramTimelineNotifier::TelegramTimelineNotifier(std::shared_ptr<TelegramClientManager> manager, QObject *parent)
    : QObject(parent)
    , m_manager(std::move(manager))
{
    // A null manager is accepted: no signal is connected then, and ensureTimeline returns before
    // it would use the manager.
    if (m_manager)
        connect(m_manager.get(), &TelegramClientManager::clientsChanged, this, &TelegramTimelineNotifier::followClients);
}

// A room open on a client that has gone (its account signed out, or TDLib
// closed it) is no longer open: sends say so, and the room is opened again
// on the account's new client once that one is ready. A file helper of a
// gone client goes with it.
void TelegramTimelineNotifier::followClients()
{
    for (auto files = m_files.begin(); files != m_files.end();) {
        const TelegramClientManager::ClientPtr current = m_manager->getClient(files.key());
        // A helper stays only while its account still has the very client it was made for. A new
        // client under the same account id fails the comparison too, and filesOf makes another
        // helper when one is asked for.
        files = current && files->client.lock() == current ? std::next(files) : m_files.erase(files);
    }
    // Reopening waits until the loop is over, because ensureTimeline inserts into m_rooms and
    // could invalidate the iterator.
    QList<std::pair<QString, TelegramClientManager::ClientPtr>> reopened;
    for (auto room = m_rooms.begin(); room != m_rooms.end(); ++room) {
        const TelegramClientManager::ClientPtr current = m_manager->getClient(room->accountUserId);
        // A room that is still Loading is left to open(), which settles its state.
        if (room->state == RoomState::Open && !(current && room->client.lock() == current)) {
            room->state = RoomState::Failed;
            room->client.reset();
            // Tells a room that lost its client from one whose load failed: only the first is
            // reopened from here. The flag outlasts this call, so a client that appears with a
            // later clientsChanged still finds the room waiting.
            room->clientGone = true;
        }
        if (room->clientGone && current) {
            room->clientGone = false;
            reopened.append({room.key(), current});
        }
    }
    for (const auto &[roomId, client] : std::as_const(reopened))
        reopenWhenReady(roomId, client);
}

void TelegramTimelineNotifier::reopenWhenReady(const QString &roomId, const std::shared_ptr<TdLibClient> &client)
{
    // A client that is ready already may announce no further change of state, so there is nothing
    // to wait for.
    if (client->authState() == TdAuthState::ready) {
        ensureTimeline(roomId);
        return;
    }
    // The handle exists only once connect has returned, yet the lambda needs it to disconnect
    // itself; the shared pointer lets it see the value assigned afterwards.
    auto waiting = std::make_shared<QMetaObject::Connection>();
    *waiting = connect(client.get(), &TdLibClient::authStateChanged, this, [this, roomId, waiting](TdAuthState state) {
        if (state != TdAuthState::ready)
            return;
        // One wait opens the room once: if the client turns ready again later, this connection no
        // longer reacts.
        disconnect(*waiting);
        ensureTimeline(roomId);
    });
}

std::shared_ptr<RoomMessages> TelegramTimelineNotifier::messages(const QString &roomId)
{
    // Created on first request and kept apart from m_rooms, so the list and its rows survive when
    // the Room is replaced on reopening, and holders of the pointer keep seeing the same list.
    std::shared_ptr<RoomMessages> &messages = m_messages[roomId];
    if (!messages)
        messages = std::make_shared<RoomMessages>();
    return messages;
}

std::shared_ptr<TdLibClient> TelegramTimelineNotifier::clientOf(const QString &roomId) const
{
    const auto room = m_rooms.constFind(roomId);
    // Null for a room that is unknown, loading or failed, and for a client already destroyed, so a
    // caller needs a single test.
    return room == m_rooms.constEnd() || room->state != RoomState::Open ? nullptr : room->client.lock();
}

// May be called again for a room already known: a Loading one is left alone, an Open one at most
// has its first page asked for again, and only an unknown or Failed one is opened.
void TelegramTimelineNotifier::ensureTimeline(const QString &roomId)
{
    const ConversationKey key = ConversationKey::parse(roomId);
    const std::optional<qint64> chatId = TelegramRoomRepository::chatIdOf(key.roomId);
    if (!chatId || key.protocol != QLatin1String("telegram") || !m_manager)
        return;
    const std::shared_ptr<RoomMessages> list = messages(roomId);
    if (const auto room = m_rooms.constFind(roomId); room != m_rooms.constEnd() && room->state != RoomState::Failed) {
        // Open, but its first page was refused: asked for again.
        if (room->state == RoomState::Open && !list->loadFailure().isEmpty()) {
            // Cleared before the page is asked for, so that another call in the meantime finds no
            // failure and does not start a second read.
            list->markFailed(QString());
            loadServerPage(roomId);
        }
        return;
    }
    // The state turns to Loading before the coroutine starts, which stops a second call at the
    // test above. The insert replaces the whole Room, so the viewed mark and download records of
    // an earlier opening are dropped.
    m_rooms.insert(roomId, Room{RoomState::Loading, *chatId});
    list->markFailed(QString());
    open(roomId, key.accountId, *chatId);
}

// Parameters are taken by value, here and in the other coroutines: a reference could dangle once
// the coroutine is suspended and its caller has gone on.
QCoro::Task<> TelegramTimelineNotifier::open(QString roomId, QString accountUserId, qint64 chatId)
{
    // The notifier can be destroyed while this waits. After a co_await the guard is tested before
    // a member is touched, on the error path as well, since m_log is a member too.
    const QPointer<TelegramTimelineNotifier> self(this);
    // The reason reported when the account has no client; an exception below puts its own text in
    // its place.
    QString failure = QStringLiteral("the account is not signed in");
    if (const TelegramClientManager::ClientPtr client = m_manager->getClient(accountUserId)) {
        auto repository = std::make_shared<TelegramTimelineRepository>(client, filesOf(accountUserId, client));
        try {
            const QJsonObject openChat{{typeKey, QStringLiteral("openChat")}, {QStringLiteral("chat_id"), chatId}};
            co_await client->send(openChat);
            if (!self)
                co_return;
            // Following starts before the messages are read, so what arrives during the reads is
            // handled too. No co_await stands between this and the Room set below, because
            // handling a new message needs the repository stored there.
            follow(roomId, client);
            // Older pages wait for the newest, read from its start on.
            m_rooms[roomId] = Room{RoomState::Open, chatId, repository, client, true, accountUserId};
            // Not awaited: the answer goes to the list by itself, and the messages need not wait
            // for it.
            reviewWriteAccess(roomId, client);
            // Awaited, so that the stored messages are merged before the server's page is
            // requested. In the other order an older stored copy could replace a row the server
            // had just brought up to date.
            co_await showLocalPage(roomId);
            if (!self)
                co_return;
            loadServerPage(roomId);
            co_return;
        } catch (...) {
            const QString error = describeException(std::current_exception());
            if (!self)
                co_return;
            m_log.warning(QStringLiteral("Client ") + accountUserId + QStringLiteral(" failed to load ") + TelegramRoomRepository::roomIdOf(chatId) + QStringLiteral(": ") + error);
            failure = error;
        }
    }
    // Reached without a client or after an exception. Failed is the state from which
    // ensureTimeline opens a known room anew.
    m_rooms[roomId].state = RoomState::Failed;
    failLoad(roomId, failure);
}

// What TDLib's database holds shows at once; without it, the server's page
// comes all the same.
QCoro::Task<> TelegramTimelineNotifier::showLocalPage(QString roomId)
{
    const QPointer<TelegramTimelineNotifier> self(this);
    // A copy, not a reference into m_rooms: the entry may move or be replaced during the read, and
    // the copy keeps the repository alive until it ends.
    const Room room = m_rooms.value(roomId);
    try {
        const QList<MessageDisplay> local = co_await room.repository->getLocalMessages(room.chatId);
        if (self)
            merge(roomId, local);
    } catch (...) {
        const QString error = describeException(std::current_exception());
        if (self)
            m_log.warning(QStringLiteral("Failed to read the stored messages of ") + roomId + QStringLiteral(": ") + error);
    }
}

QCoro::Task<> TelegramTimelineNotifier::loadServerPage(QString roomId)
{
    const QPointer<TelegramTimelineNotifier> self(this);
    // Both outcomes below clear the flag again; left set, it would keep requestHistory from
    // loading older pages.
    m_rooms[roomId].readingHistory = true;
    const Room room = m_rooms.value(roomId);
    try {
        const QList<MessageDisplay> page = co_await room.repository->getServerMessages(room.chatId);
        if (!self)
            co_return;
        m_rooms[roomId].readingHistory = false;
        // For an empty page merge returns before it marks the list as loaded, hence the separate
        // call below.
        merge(roomId, page);
        // A chat with no message is loaded too.
        messages(roomId)->markLoaded();
    } catch (...) {
        const QString error = describeException(std::current_exception());
        if (!self)
            co_return;
        m_rooms[roomId].readingHistory = false;
        failLoad(roomId, error);
    }
}

// A list that shows nothing says why until it is asked for again; one that
// shows messages keeps them.
void TelegramTimelineNotifier::failLoad(const QString &roomId, const QString &reason)
{
    m_log.warning(QStringLiteral("Failed to load ") + roomId + QStringLiteral(": ") + reason);
    // ensureTimeline reads this text back: on an Open room, a reason that is not empty has the
    // first page asked for again. The fixed prefix keeps it from being empty even if the exception
    // gave no text.
    messages(roomId)->markFailed(QStringLiteral("Messages could not be loaded: ") + reason);
}

void TelegramTimelineNotifier::follow(const QString &roomId, const std::shared_ptr<TdLibClient> &client)
{
    const qint64 chatId = m_rooms.value(roomId).chatId;
    // The lambda lives as long as its connection to the client. A shared pointer captured in it
    // would make the client hold itself alive.
    const std::weak_ptr<TdLibClient> weakClient = client;
    connect(client.get(), &TdLibClient::update, this, [this, roomId, chatId, weakClient](const QJsonObject &update) {
        // Each followed room receives all updates of its client and picks out its own chat. An
        // update without a readable chat id yields an empty optional, which equals no id.
        if (chatOfUpdate(update) == chatId)
            handleUpdate(roomId, update);
        // Tested apart from the chat comparison above, because concerns() decides for itself
        // whether an update bears on this chat.
        const std::shared_ptr<TdLibClient> current = weakClient.lock();
        if (current && TelegramWriteAccess::concerns(update, chatId))
            reviewWriteAccess(roomId, current);
    });
}

// The composer offers no send where TDLib says the account cannot post; a
// chat whose state cannot be read keeps what it had (a send then says why).
QCoro::Task<> TelegramTimelineNotifier::reviewWriteAccess(QString roomId, std::shared_ptr<TdLibClient> client)
{
    const QPointer<TelegramTimelineNotifier> self(this);
    const qint64 chatId = m_rooms.value(roomId).chatId;
    try {
        const QString refusal = co_await TelegramWriteAccess::refusal(client, chatId);
        if (self)
            messages(roomId)->setWriteRefusal(refusal);
    } catch (...) {
        const QString error = describeException(std::current_exception());
        if (self)
            m_log.warning(QStringLiteral("Failed to read who may post in ") + roomId + QStringLiteral(": ") + error);
    }
}

void TelegramTimelineNotifier::handleUpdate(const QString &roomId, const QJsonObject &update)
{
    const QString type = update.value(typeKey).toString();
    // Has to come before the bringsMessage branch, which is true for this type as well: in the
    // other order a newly arrived message would be treated as the end of a send. Types not named
    // here are ignored.
    if (type == QLatin1String("updateNewMessage"))
        addNewMessage(roomId, update.value(QStringLiteral("message")).toObject());
    else if (type == QLatin1String("updateMessageContent"))
        changeContent(roomId, update);
    else if (type == QLatin1String("updateMessageEdited"))
        markEdited(roomId, update);
    else if (type == QLatin1String("updateMessageInteractionInfo"))
        changeReactions(roomId, update);
    else if (type == QLatin1String("updateDeleteMessages"))
        deleteMessages(roomId, update);
    else if (bringsMessage(type))
        settleSend(roomId, update);
}

void TelegramTimelineNotifier::settleSend(const QString &roomId, const QJsonObject &update)
{
    const QJsonObject message = update.value(QStringLiteral("message")).toObject();
    const QJsonValue oldMessageId = update.value(QStringLiteral("old_message_id"));
    // Without a readable old id there is no send to report, but the message still goes into the
    // list.
    if (const std::optional<qint64> oldId = TelegramRoomRepository::idOf(oldMessageId)) {
        const bool failed = update.value(typeKey).toString() == QLatin1String("updateMessageSendFailed");
        // Emitted before the replacement starts, so a directly connected listener runs before this
        // update touches the old row. A successful send passes a null reason.
        Q_EMIT sendSettled(roomId, *oldId, message, failed ? TelegramSendOutcome::reasonOf(update.value(QStringLiteral("error")).toObject()) : QString());
    }
    replaceSent(roomId, message, oldMessageId);
}

// A sent message takes the place of the one shown while it was sent, under
// the id the server gave it (or, failed, the id TDLib keeps it under).
QCoro::Task<> TelegramTimelineNotifier::replaceSent(QString roomId, QJsonObject message, QJsonValue oldMessageId)
{
    const QPointer<TelegramTimelineNotifier> self(this);
    const std::shared_ptr<TelegramTimelineRepository> repository = m_rooms.value(roomId).repository;
    const std::optional<qint64> oldId = TelegramRoomRepository::idOf(oldMessageId);
    // Recorded before the conversion is awaited, because addNewMessage may still be converting the
    // temporary message. Say message 7 becomes 9: if 7 is in the list already, its row is removed
    // below; if its conversion ends later, addNewMessage finds 7 here and leaves it out. Either
    // way only 9 remains.
    if (oldId)
        m_replaced.insert(TelegramTimelineRepository::eventIdOf(*oldId));
    try {
        const MessageDisplay view = co_await repository->convertMessage(std::move(message));
        if (!self)
            co_return;
        const std::shared_ptr<RoomMessages> list = messages(roomId);
        // Looked up after the conversion, as rows may have shifted meanwhile. The row is removed
        // and merged anew instead of replaced, since the new id can belong at another place in the
        // order.
        if (const int row = oldId ? list->rowOf(TelegramTimelineRepository::eventIdOf(*oldId)) : -1; row >= 0)
            list->remove(row, row);
        merge(roomId, {view});
    } catch (...) {
        const QString error = describeException(std::current_exception());
        if (self)
            m_log.warning(QStringLiteral("Failed to process sent Telegram message: ") + error);
    }
}

QCoro::Task<> TelegramTimelineNotifier::addNewMessage(QString roomId, QJsonObject message)
{
    const QPointer<TelegramTimelineNotifier> self(this);
    const std::shared_ptr<TelegramTimelineRepository> repository = m_rooms.value(roomId).repository;
    try {
        // The remove() below tests and forgets in one step, so an id holds back one message and
        // then leaves m_replaced.
        const MessageDisplay view = co_await repository->convertMessage(std::move(message));
        // A message already replaced by its sent form does not come back.
        if (self && !m_replaced.remove(view.eventId))
            merge(roomId, {view});
    } catch (...) {
        const QString error = describeException(std::current_exception());
        if (self)
            m_log.warning(QStringLiteral("Failed to process new Telegram message: ") + error);
    }
}

int TelegramTimelineNotifier::rowOfUpdate(const QString &roomId, const QJsonObject &update)
{
    const std::optional<qint64> id = TelegramRoomRepository::idOf(update.value(QStringLiteral("message_id")));
    // -1 stands both for an update without a readable message id and for a message the list does
    // not hold, such as one on an older page not yet loaded. The callers then ignore the update.
    return id ? messages(roomId)->rowOf(TelegramTimelineRepository::eventIdOf(*id)) : -1;
}

// The body of an edit is taken as a new message's would be: well-formed,
// and with the spans of the new text.
void TelegramTimelineNotifier::changeContent(const QString &roomId, const QJsonObject &update)
{
    const int row = rowOfUpdate(roomId, update);
    const QJsonValue content = update.value(QStringLiteral("new_content"));
    if (row < 0 || !content.isObject())
        return;
    const QJsonObject newContent = content.toObject();
    const std::shared_ptr<RoomMessages> list = messages(roomId);
    // Changes are made on a copy and handed back through replace, so the list receives one
    // complete row per update.
    MessageDisplay view = list->at(row);
    // For other content the caption is the body. An empty caption string still counts and clears
    // the old text, while content with no caption at all keeps the body it had.
    if (TelegramMessageContent::typeOf(newContent) == QLatin1String("messageText"))
        view.body = TelegramMessageContent::bodyOf(newContent);
    else if (const QJsonValue caption = newContent.value(QStringLiteral("caption")).toObject().value(QStringLiteral("text")); caption.isString())
        view.body = caption.toString();
    view.body = TelegramRoomRepository::sanitize(view.body);
    view.isEdited = true;
    view.customEmojiEntities = TelegramMessageContent::customEmojiOf(newContent);
    list->replace(row, view);
}

void TelegramTimelineNotifier::markEdited(const QString &roomId, const QJsonObject &update)
{
    const int row = rowOfUpdate(roomId, update);
    if (row < 0)
        return;
    MessageDisplay view = messages(roomId)->at(row);
    // Only the mark changes here: TDLib reports the new text separately, in updateMessageContent.
    view.isEdited = true;
    messages(roomId)->replace(row, view);
}

void TelegramTimelineNotifier::changeReactions(const QString &roomId, const QJsonObject &update)
{
    const int row = rowOfUpdate(roomId, update);
    if (row < 0)
        return;
    MessageDisplay view = messages(roomId)->at(row);
    // The update's reactions take the place of the old ones instead of being added, so one counted
    // ahead by addLocalReaction is not counted twice. A missing interaction_info is read as an
    // empty object.
    view.reactions = TelegramMessageContent::reactionsOf(update.value(QStringLiteral("interaction_info")).toObject());
    messages(roomId)->replace(row, view);
}

void TelegramTimelineNotifier::deleteMessages(const QString &roomId, const QJsonObject &update)
{
    // TDLib also sends this update when it merely drops messages from its cache. Those still exist
    // in the chat, so their rows stay.
    if (!update.value(QStringLiteral("is_permanent")).toBool())
        return;
    const std::shared_ptr<RoomMessages> list = messages(roomId);
    for (const QJsonValue value : update.value(QStringLiteral("message_ids")).toArray()) {
        const std::optional<qint64> id = TelegramRoomRepository::idOf(value);
        // Looked up afresh for each id, because a removal shifts the rows behind it.
        const int row = id ? list->rowOf(TelegramTimelineRepository::eventIdOf(*id)) : -1;
        if (row >= 0)
            list->remove(row, row);
    }
}

void TelegramTimelineNotifier::addLocalReaction(const QString &roomId, const QString &eventId, const QString &emoji)
{
    const std::shared_ptr<RoomMessages> list = messages(roomId);
    const int row = list->rowOf(eventId);
    if (row < 0)
        return;
    MessageDisplay view = list->at(row);
    // operator[] creates a missing emoji with a count of 0, so the first reaction gives 1 and the
    // next gives 2.
    view.reactions[emoji] += 1;
    list->replace(row, view);
}

void TelegramTimelineNotifier::removeLocalReaction(const QString &roomId, const QString &eventId, const QString &emoji)
{
    const std::shared_ptr<RoomMessages> list = messages(roomId);
    const int row = list->rowOf(eventId);
    if (row < 0 || !list->at(row).reactions.contains(emoji))
        return;
    MessageDisplay view = list->at(row);
    // An emoji leaves the row with its last reaction: a count of 2 becomes 1 and stays, a count of
    // 1 becomes 0 and is removed.
    if (--view.reactions[emoji] <= 0)
        view.reactions.remove(emoji);
    list->replace(row, view);
}

QCoro::Task<> TelegramTimelineNotifier::requestHistory(QString roomId)
{
    const QPointer<TelegramTimelineNotifier> self(this);
    const auto room = m_rooms.find(roomId);
    const std::shared_ptr<RoomMessages> list = messages(roomId);
    // An empty list has no oldest message to go back from, and readingHistory lets one read run at
    // a time, so repeated scrolling does not request the same page twice.
    if (room == m_rooms.end() || room->state != RoomState::Open || room->readingHistory || list->count() == 0)
        co_return;
    // Rows run from newest to oldest, so the last one marks where the older page begins. If it
    // carries no message id, nothing is requested.
    const std::optional<qint64> oldest = TelegramTimelineRepository::messageIdOf(list->at(list->count() - 1).eventId);
    if (!oldest)
        co_return;
    room->readingHistory = true;
    // Repository and chat id are taken out before the co_await, after which the iterator may no
    // longer be valid.
    const std::shared_ptr<TelegramTimelineRepository> repository = room->repository;
    const qint64 chatId = room->chatId;
    // Stays empty if the read fails. merge ignores an empty page, so success and failure share the
    // lines below and the flag is cleared either way.
    QList<MessageDisplay> page;
    try {
        page = co_await repository->getOlderMessages(chatId, *oldest);
    } catch (...) {
        // Logged by the repository; the next scroll asks again.
    }
    if (!self)
        co_return;
    m_rooms[roomId].readingHistory = false;
    merge(roomId, page);
}

std::shared_ptr<TdLibFileHelper> TelegramTimelineNotifier::filesOf(const QString &accountUserId, const std::shared_ptr<TdLibClient> &client)
{
    // An account met for the first time gets an empty entry here, whose missing helper leads to a
    // new one, as does a changed client. Rooms of one account on the same client therefore share a
    // helper.
    AccountFiles &files = m_files[accountUserId];
    if (!files.helper || files.client.lock() != client)
        files = AccountFiles{client, std::make_shared<TdLibFileHelper>(client, TdLibDirectories::account(accountUserId))};
    return files.helper;
}

void TelegramTimelineNotifier::fetchMedia(const QString &roomId, const QList<MessageDisplay> &page)
{
    const auto room = m_rooms.find(roomId);
    if (room == m_rooms.end() || !room->repository)
        return;
    for (const MessageDisplay &view : page) {
        for (const TelegramTimelineRepository::MediaDownload &download : room->repository->takeDownloads(view.eventId)) {
            const QString key = downloadKey(view.eventId, download.thumbnail);
            // A message can be merged more than once, first from the stored page and then from the
            // server's; a file already on its way is not requested again.
            if (room->downloading.contains(key))
                continue;
            // Inserted before fillIn starts, because fillIn removes the key and may finish without
            // suspending. Inserted afterwards, the key would stay and block later attempts.
            room->downloading.insert(key);
            fillIn(roomId, view.eventId, download);
        }
    }
}

QCoro::Task<> TelegramTimelineNotifier::fillIn(QString roomId, QString eventId, TelegramTimelineRepository::MediaDownload download)
{
    const QPointer<TelegramTimelineNotifier> self(this);
    // The helper goes with this notifier: no reference is kept meanwhile,
    // so that downloads waiting their turn end with it.
    QCoro::Task<std::optional<QString>> fetching = m_rooms.value(roomId).repository->files()->downloadFile(download.fileId, download.mimetype);
    const std::optional<QString> path = co_await std::move(fetching);
    if (!self)
        co_return;
    const auto room = m_rooms.find(roomId);
    if (room == m_rooms.end())
        co_return;
    // Released after a failed download too, so a later merge of the message can try again.
    room->downloading.remove(downloadKey(eventId, download.thumbnail));
    if (!path)
        co_return;
    // Remembered in the room as well as in the row: the row may be gone by now, or be replaced
    // later by a newly converted message that has no path yet.
    MediaPaths &paths = room->downloaded[eventId];
    (download.thumbnail ? paths.thumbnail : paths.media) = path;
    const std::shared_ptr<RoomMessages> list = messages(roomId);
    const int row = list->rowOf(eventId);
    if (row < 0)
        co_return;
    MessageDisplay view = list->at(row);
    (download.thumbnail ? view.thumbnailUrl : view.mediaUrl) = path;
    list->replace(row, view);
}

void TelegramTimelineNotifier::merge(const QString &roomId, const QList<MessageDisplay> &converted)
{
    const Room room = m_rooms.value(roomId);
    QList<MessageDisplay> page = converted;
    if (page.isEmpty())
        return;
    // Gives a newly converted message the paths fillIn has stored, or replacing its row would lose
    // a picture already shown. A path the message brings itself is kept.
    for (MessageDisplay &view : page) {
        const MediaPaths paths = room.downloaded.value(view.eventId);
        if (!view.mediaUrl)
            view.mediaUrl = paths.media;
        if (!view.thumbnailUrl)
            view.thumbnailUrl = paths.thumbnail;
    }
    const std::shared_ptr<RoomMessages> list = messages(roomId);
    QList<MessageDisplay> fresh;
    for (const MessageDisplay &view : page) {
        // A known message keeps its row, since the same id means the same place; only the others
        // need one found.
        if (const int row = list->rowOf(view.eventId); row >= 0)
            list->replace(row, view);
        else
            fresh.append(view);
    }
    std::stable_sort(fresh.begin(), fresh.end(), newerFirst);
    // Each new message goes where its id places it; runs of new messages
    // go in together.
    int row = 0;
    // With rows 50, 30, 10 and new messages 60, 55, 40, 5, the first run is 60 and 55 at row 0,
    // then 40 goes in at row 3 before 30, and 5 at row 6, the end: three inserts for four
    // messages.
    for (qsizetype next = 0; next < fresh.size();) {
        // Passes the rows that are at least as new, unsent texts among them, so an arriving
        // message goes below those. row never has to move back, because fresh is sorted in the
        // same direction.
        while (row < list->count() && !newerFirst(fresh.at(next), list->at(row)))
            ++row;
        qsizetype end = next + 1;
        // A run ends at the first message that belongs below the row at hand. Past the last row
        // nothing can come between, so all the rest goes in at once.
        while (end < fresh.size() && (row == list->count() || newerFirst(fresh.at(end), list->at(row))))
            ++end;
        list->insert(row, fresh.mid(next, end - next));
        row += int(end - next);
        next = end;
    }
    list->markLoaded();
    // Called once the rows are in place, because a finished download looks its row up. It gets the
    // whole page, as replaced rows may have files to fetch too.
    fetchMedia(roomId, page);
    viewSoon(roomId);
}

void TelegramTimelineNotifier::acceptSentFile(const QString &roomId, const QString &path)
{
    const auto room = m_rooms.constFind(roomId);
    // Without effect until the room has been opened, since the account's file helper is reached
    // through the room's repository.
    if (room != m_rooms.constEnd() && room->repository && room->repository->files())
        room->repository->files()->acceptSent(path);
}

void TelegramTimelineNotifier::setOnScreen(const QString &roomId, bool onScreen)
{
    int &screens = m_onScreen[roomId];
    // A room can be on several screens: two shown and one hidden leave 1, so it still counts as
    // visible. The lower bound keeps a surplus "hidden" from making the count -1, which would
    // swallow the next "shown".
    screens = std::max(0, screens + (onScreen ? 1 : -1));
    // A count of zero is removed, because the viewing methods only ask whether the room has an
    // entry.
    if (screens == 0)
        m_onScreen.remove(roomId);
    else
        viewSoon(roomId);
}

void TelegramTimelineNotifier::viewSoon(const QString &roomId)
{
    if (!m_onScreen.contains(roomId))
        return;
    // Rooms gather in a set, so several merges into one room before the delayed work runs count
    // once.
    m_toView.insert(roomId);
    m_viewLater.request();
}

void TelegramTimelineNotifier::viewNewMessages(const QString &roomId)
{
    const auto room = m_rooms.find(roomId);
    const std::shared_ptr<TdLibClient> client = clientOf(roomId);
    // Asked again, as the room may have left the screen or lost its client since viewSoon noted
    // it. clientOf is null for an unknown room, so the iterator is used only if it points to an
    // entry.
    if (!m_onScreen.contains(roomId) || !client)
        return;
    const std::shared_ptr<RoomMessages> list = messages(roomId);
    QJsonArray ids;
    qint64 newest = room->viewedUpTo;
    for (int row = 0; row < list->count() && ids.size() < maxViewedAtOnce; ++row) {
        // Messages still being sent, or failed, are under ids of this device.
        const std::optional<qint64> id = TelegramTimelineRepository::messageIdOf(list->at(row).eventId);
        if (!id || list->at(row).status != MessageStatus::Sent)
            continue;
        // Rows run newest first, so the first sent id at or below the mark ends the search. With
        // the mark at 20 and rows 40, 30, 20, 10, the ids 40 and 30 are reported and the mark
        // becomes 40.
        if (*id <= room->viewedUpTo)
            break;
        newest = std::max(newest, *id);
        ids.append(*id);
    }
    if (ids.isEmpty())
        return;
    // Moved before the request goes out, so a merge during the wait does not report the same ids
    // again.
    room->viewedUpTo = newest;
    const QJsonObject request{{typeKey, QStringLiteral("viewMessages")}, {QStringLiteral("chat_id"), room->chatId},
                              {QStringLiteral("message_ids"), ids},
                              {QStringLiteral("source"), QJsonObject{{typeKey, QStringLiteral("messageSourceChatHistory")}}},
                              {QStringLiteral("force_read"), true}};
    sendViewed(client, roomId, request);
}

// The client is held by a shared pointer in the coroutine, so it stays alive until the request has
// been answered.
QCoro::Task<> TelegramTimelineNotifier::sendViewed(std::shared_ptr<TdLibClient> client, QString roomId, QJsonObject request)
{
    const QPointer<TelegramTimelineNotifier> self(this);
    try {
        co_await client->send(std::move(request));
    } catch (...) {
        const QString error = describeException(std::current_exception());
        if (self)
            m_log.warning(QStringLiteral("Failed to mark messages read in ") + ConversationKey::parse(roomId).roomId + QStringLiteral(": ") + error);
    }
}

QString TelegramTimelineNotifier::addUnsent(const QString &roomId, const QString &text)
{
    MessageDisplay view;
    // The counter is shared by all rooms, so two unsent texts of this notifier get different event
    // ids.
    view.eventId = QStringLiteral("tg_unsent_") + QString::number(++m_unsentCount);
    view.senderId = m_rooms.value(roomId).accountUserId;
    view.body = text;
    view.eventType = QStringLiteral("m.room.message");
    view.messageType = QStringLiteral("m.text");
    view.timestamp = QDateTime::currentDateTime();
    view.isOwn = true;
    // isFailed is true for the text from the start, until setUnsentStatus gives it another status.
    view.status = MessageStatus::Failed;
    const std::shared_ptr<RoomMessages> list = messages(roomId);
    // Goes to the top without a search: an unsent text sorts as the newest, so merge's order
    // holds, and a later one stands above an earlier one.
    list->insert(0, {view});
    list->markLoaded();
    return view.eventId;
}

std::optional<QString> TelegramTimelineNotifier::unsentText(const QString &roomId, const QString &eventId)
{
    // The id of any other message gives no text here, even if the list holds it; neither does an
    // unsent text already removed.
    const int row = isUnsent(eventId) ? messages(roomId)->rowOf(eventId) : -1;
    if (row < 0)
        return std::nullopt;
    return messages(roomId)->at(row).body;
}

bool TelegramTimelineNotifier::isFailed(const QString &roomId, const QString &eventId)
{
    const std::shared_ptr<RoomMessages> list = messages(roomId);
    const int row = list->rowOf(eventId);
    // Takes ids of either kind: an unsent text, or a message that TDLib itself failed to send. A
    // message not in the list is not failed.
    return row >= 0 && list->at(row).status == MessageStatus::Failed;
}

void TelegramTimelineNotifier::setUnsentStatus(const QString &roomId, const QString &eventId, MessageStatus status)
{
    const std::shared_ptr<RoomMessages> list = messages(roomId);
    // Only unsent texts are changed by hand; for other messages the status is part of the view
    // that merge puts in.
    const int row = isUnsent(eventId) ? list->rowOf(eventId) : -1;
    if (row < 0)
        return;
    MessageDisplay view = list->at(row);
    view.status = status;
    list->replace(row, view);
}

void TelegramTimelineNotifier::removeUnsent(const QString &roomId, const QString &eventId)
{
    const std::shared_ptr<RoomMessages> list = messages(roomId);
    // An id whose row is already gone is ignored, so removing the same text twice does no harm.
    if (const int row = isUnsent(eventId) ? list->rowOf(eventId) : -1; row >= 0)
        list->remove(row, row);
}

} // namespace ostrel
