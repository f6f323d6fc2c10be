#pragma once

// A stand-in for Telegram's side of TDLib: the world a TDLib client would
// see, described by a fixture file and answered in TDLib's JSON schema.
//
// What it models: the sign-in steps (parameters, phone number, code,
// password; a directory stays signed in while it holds the marker file that
// a completed sign-in writes there, with the database key it was opened
// with), the signed-in user, users with names, the chats of each account
// (private, basic group, supergroup, channel; unread counts, pinned, muted)
// with their messages, the main chat list with its positions, and the
// updates a server causes when the other side of a chat sends, edits,
// deletes or reacts to a message (new message, content, edited, deleted,
// interaction info, chat last message, read inbox). Requests it answers:
// setTdlibParameters, setAuthenticationPhoneNumber, checkAuthenticationCode,
// checkAuthenticationPassword, getMe, getUser, loadChats, getChats, getChat,
// getSupergroup and getBasicGroup (the account's status: creator of the
// channels it may post in, else a member), openChat, getChatHistory (newest first, as TDLib: the messages this
// client holds (its chats' last messages, the pages it was given) come
// first and alone, so a page may hold fewer than asked; with only_local
// nothing else, without it the server's page when the client holds none),
// getMessage, sendMessage (text), editMessageText, deleteMessages,
// viewMessages (the chat's unread count falls), sendChatAction,
// addMessageReaction (an emoji, or a custom emoji by its id; an emoji
// between colons is refused as Telegram refuses it), resendMessages (the
// failed messages go again under new ids, the old ones deleted; any other
// is refused), logOut, close. A sent message (text or media) is first
// pending under a temporary id, then sent or failed. Every other request gets the error TDLib gives for a method
// it does not know, so that a caller never mistakes the stand-in's silence
// for Telegram's answer.
//
// Files (telegram_world_files.cpp): the fixture's "files" [{"id", "name",
// "kind": "jpeg" | "png" | "webp" | "tgs" | "mp4" | "ogg" | "text" (the bytes
// written), "size" (the kind's bytes padded to that many), "base64" (the
// bytes written, in place of the kind's), "path" (handed out as the local
// path instead, written nowhere), "delay_ms"}] answer downloadFile (written under the client's directory in
// "files/", with updateFile progress at the start and the end, the answer
// after the file's delay) and getFile; the fixture's "custom_emoji" [{"id"
// (decimal text), "format": "tgs" | "webp" | "webm", "file", "thumbnail"
// (file ids), "raw" (a sticker handed out in its place)}] answer
// getCustomEmojiStickers. Media sends (inputMessagePhoto,
// Document, Animation, Sticker of an inputFileLocal) answer a pending message
// with a temporary id, then updateFile upload progress and
// updateMessageSendSucceeded, or updateMessageSendFailed when the file is
// missing or sends are set to fail. A file's "source" (a path) gives its
// bytes in place of its kind's, as a real MPEG-4 clip.
//
// Sticker sets (telegram_world_stickers.cpp): the fixture's "sticker_sets"
// [{"id", "name", "title" (either may be left out), "type": "regular" |
// "custom_emoji", "installed", "stickers": [{"format": "webp" | "tgs" |
// "webm", "file", "thumbnail" (file ids), "width", "height" (left out when
// not given)}]}] answer getInstalledStickerSets (the installed sets of the
// type asked, with up to 5 covers each), getStickerSet, searchStickerSets
// (sets whose title or short name holds the query, in any case; a query
// can be set to answer late) and changeStickerSet (installs or removes a
// set; updateInstalledStickerSets follows). Set and sticker ids are written
// as decimal text, as TDLib writes 64-bit numbers.
//
// GIFs (telegram_world_gifs.cpp): the fixture's "gif_bot" {"username",
// "user_id", "option" (handed out as the answer to getOption
// "animation_search_bot_username"; without it the username as an
// optionValueString, without a bot optionValueEmpty), "chat" (handed out by
// searchPublicChat in place of the bot's private chat)}, its
// "saved_animations" [gif] (getSavedAnimations) and its "gif_searches"
// [{"query", "delay_ms", "results": [gif]}] (getInlineQueryResults to the
// bot's user id; a query not listed answers no results, a delay answers
// later, as a slow bot does). A gif: {"animation", "thumbnail" (file ids),
// "thumbnail_format" ("mpeg4", "jpeg"...), "width", "height", "mime_type",
// "minithumbnail" (Base64), "type" (an inline result's kind: "animation"
// unless "photo", "article"...), "raw" (an object handed out in its place)};
// its files come complete once a client has downloaded them.
//
// What it does not model: secret chats, folders other than the main list,
// network delays beyond those of the files, the sticker-set searches and
// the GIF bot.
// Message contents are the fixture's own TDLib objects, handed out as written.
//
// Fixture (JSON): {"code", "password", "users": [{"id", "first_name",
// "last_name"}], "accounts": [{"phone", "user": {user}, "chats": [{"id",
// "kind": "private" | "basic_group" | "supergroup" | "channel", "user_id"
// (private chats), "title", "unread_count", "pinned", "muted", "read_only" (the account's
// texts are refused, as in a channel it cannot write to, and the chat says
// so: a group's permissions, a channel's status), "refuses_texts" (refused
// all the same, as when the account's rights went after the chat was read), "messages":
// [{"id", "from" (a user id; the account's own for outgoing), "date" (Unix
// seconds; 0 or less: that many seconds before the world was made),
// "text" or "content" (a TDLib message content), "reply_to" (a message id of
// the same chat)}], "raw" (an object handed
// out in place of the chat, for malformed input)}]}], "script": [{"after_ms",
// "account" (index), "chat_id", "from", "text"}]}. The script runs from the
// first client on, in the shared library only.

#include "features/telegram/fake_td_json.h"
#include "features/telegram/world/tdlib_schema.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace ostrel::testing {

class TelegramWorld
{
public:
    // Sign-in: one code for every number, a password for every account when
    // set; numbers beginning with the flood prefix are refused as TDLib
    // refuses a number asked too often.
    QString code = QStringLiteral("12345");
    QString password;
    QString floodPhonePrefix = QStringLiteral("+1555999");

    // Without a fixture: one account (user 777000123, Ada Lovelace), no chats.
    explicit TelegramWorld(const QJsonObject &fixture = {});
    // Stops answering for the scripted entry points while it is the world
    // installed there.
    ~TelegramWorld();
    TelegramWorld(const TelegramWorld &) = delete;
    TelegramWorld &operator=(const TelegramWorld &) = delete;
    // Throws std::runtime_error when the file cannot be read or is no object.
    static QJsonObject readFixture(const QString &path);

    static QString marker(const QString &directory) { return directory + QStringLiteral("/standin_session"); }

    // Becomes the responder of the scripted entry points (in-process use),
    // and holds every request and every result there to TDLib's schema (the
    // fixture's "raw" objects, malformed on purpose, aside).
    void install();
    // The results TDLib would emit for one request (an empty request: a new
    // client). Safe from any thread.
    QList<QByteArray> respond(TdClientHandle client, const QJsonObject &request);

    int accountCount() const;
    qint64 userIdOf(int account) const;
    // The account user id the program gives the account ("tg_" + user id).
    QString accountUserIdOf(int account) const { return QStringLiteral("tg_") + QString::number(userIdOf(account)); }
    QJsonArray script() const { return m_script; }

    // The other side of a chat sends a text: every client signed in to the
    // account receives the new message, the chat's new last message and its
    // new unread count. Gives the message id. Safe from any thread.
    qint64 otherSideSends(int account, qint64 chatId, const QString &text, std::optional<qint64> fromUserId = std::nullopt);
    // The other side edits a message's text, deletes messages for everyone,
    // or sets the reactions of a message (emoji and count).
    void otherSideEdits(int account, qint64 chatId, qint64 messageId, const QString &text);
    void otherSideDeletes(int account, qint64 chatId, const QList<qint64> &messageIds);
    void otherSideReacts(int account, qint64 chatId, qint64 messageId, const QList<std::pair<QString, int>> &reactions);
    // TDLib closes every client signed in to the account, as when the
    // session ends elsewhere: authorizationStateClosed, and nothing more.
    void closeSessionsOf(int account);
    // Hands every client signed in to the account this update as it stands.
    void emitUpdate(int account, const QJsonObject &update);
    // The next `times` chat lists come back empty, as from a TDLib that has
    // not loaded its chats yet.
    void answerEmptyChatLists(int times);
    // Requests of this type answer with this error until cleared.
    void failRequests(const QString &type, int code, const QString &message);
    void clearFailures();
    // The requests of this type the world was asked, with the account
    // (index) that asked each, oldest first.
    QList<std::pair<int, QJsonObject>> requestsOf(const QString &type) const;
    // Another user starts or stops typing in a chat.
    void otherSideTypes(int account, qint64 chatId, qint64 userId, bool typing);
    int unreadCountOf(int account, qint64 chatId) const;
    // Every download without a delay of its own takes this long.
    void setDownloadDelay(int milliseconds);
    // Sends (texts and media) end in updateMessageSendFailed with this
    // reason until cleared (an empty reason); TDLib keeps each such message
    // as failed, for resendMessages.
    void failSends(const QString &reason);
    // The downloads asked for, in order.
    QList<qint64> downloadsAsked() const;
    // Searches of sticker sets for this query answer after `milliseconds`.
    void delayStickerSearch(const QString &query, int milliseconds);
    bool isStickerSetInstalled(qint64 setId) const;

private:
    struct File
    {
        qint64 id = 0;
        QString name;
        QString kind;
        QString path;
        int delayMs = -1;
        QByteArray bytes;
    };
    struct StickerSet
    {
        qint64 id = 0;
        bool customEmoji = false;
        bool installed = false;
        QJsonObject fixture;
    };
    struct DelayedDelivery;
    struct Message
    {
        qint64 id = 0;
        qint64 senderUserId = 0;
        qint64 date = 0;
        QJsonObject content;
        qint64 editDate = 0;
        QJsonObject interactionInfo;
        qint64 replyTo = 0;
    };

    struct Chat
    {
        qint64 id = 0;
        QString kind;
        qint64 userId = 0;
        QString title;
        int unreadCount = 0;
        bool pinned = false;
        bool muted = false;
        bool readOnly = false;
        bool refusesTexts = false;
        std::vector<Message> messages;
        // The own messages whose send failed, under the ids TDLib keeps them
        // by.
        std::vector<Message> failed;
        QJsonObject raw;
    };

    struct Account
    {
        QString phone;
        QJsonObject user;
        std::vector<Chat> chats;
    };

    struct Session
    {
        QString directory;
        QString key;
        int account = -1;
        bool ready = false;
        bool chatsLoaded = false;
        // By chat: the ids of the messages this client's database holds
        // (each chat's last message once the chats are loaded, and the
        // history pages it was given).
        std::map<qint64, std::set<qint64>> local;
    };

    static Account accountFrom(const QJsonObject &fixture);
    static Chat chatFrom(const QJsonObject &fixture);

    QList<QByteArray> signInStep(Session &session, const QString &type, const QJsonObject &request);
    QList<QByteArray> signedInRequest(Session &session, const QString &type, const QJsonObject &request);
    QList<QByteArray> parameters(Session &session, const QJsonObject &request);
    QList<QByteArray> signIn(Session &session, const QJsonObject &request);
    QList<QByteArray> loadChats(Session &session, const QJsonObject &request);
    QList<QByteArray> getChats(const Session &session, const QJsonObject &request);
    QByteArray getChat(const Session &session, const QJsonObject &request) const;
    QByteArray getGroup(const Session &session, const QString &type, const QJsonObject &request) const;
    QByteArray getUser(const Session &session, const QJsonObject &request) const;
    QByteArray openChat(const Session &session, const QJsonObject &request) const;
    QByteArray getChatHistory(Session &session, const QJsonObject &request) const;
    QByteArray getMessage(const Session &session, const QJsonObject &request) const;
    // Downloads, custom emoji and media sends, answered apart.
    static bool isFileRequest(const QString &type, const QJsonObject &request);
    QList<QByteArray> fileRequest(TdClientHandle client, const Session &session, const QString &type, const QJsonObject &request);
    QList<QByteArray> downloadFile(TdClientHandle client, const Session &session, const QJsonObject &request);
    QByteArray getCustomEmojiStickers(const QJsonObject &request) const;
    QList<QByteArray> sendMedia(const Session &session, const QJsonObject &request);
    QJsonObject fileObject(const File &file, const QString &localPath, qint64 downloaded) const;
    QJsonObject stickerObject(const QJsonObject &emoji) const;
    const File *findFile(qint64 id) const;
    void readFiles(const QJsonObject &fixture);
    // getInstalledStickerSets, getStickerSet, searchStickerSets and
    // changeStickerSet.
    static bool isStickerRequest(const QString &type);
    QList<QByteArray> stickerRequest(TdClientHandle client, const QString &type, const QJsonObject &request);
    void readStickerSets(const QJsonObject &fixture);
    QJsonObject stickerSetInfo(const StickerSet &set) const;
    QJsonObject setSticker(const StickerSet &set, int index) const;
    StickerSet *findStickerSet(const QJsonValue &id);
    // getOption, getSavedAnimations, searchPublicChat, getInlineQueryResults.
    static bool isGifRequest(const QString &type);
    QList<QByteArray> gifRequest(TdClientHandle client, const Session &session, const QString &type, const QJsonObject &request);
    // A file downloaded before is complete, as TDLib keeps it.
    QJsonObject animationObject(const Session &session, const QJsonObject &gif) const;
    QJsonObject inlineResultObject(const Session &session, const QJsonObject &gif, int position) const;
    // Pushes the results to the client after `delayMs`, from a thread of
    // the world's own.
    void deliverLater(TdClientHandle client, QList<QByteArray> results, int delayMs);
    QList<QByteArray> ownChange(const Session &session, const QString &type, const QJsonObject &request);
    // An own message as TDLib sends it: the answer and updateNewMessage of
    // the message under a temporary id, the upload's updates, then
    // updateMessageSendSucceeded under the chat's next id, or (the world set
    // to fail sends, or `failure` given) updateMessageSendFailed.
    QList<QByteArray> sendOwn(const Session &session, Chat &chat, Message message, const QJsonObject &request,
                              const QList<QByteArray> &uploading = {}, QString failure = {});
    QJsonObject pendingObject(const Account &account, const Chat &chat, const Message &message, qint64 temporaryId) const;
    QList<QByteArray> settleOwn(const Account &account, Chat &chat, Message message, qint64 temporaryId, const QString &failure);
    // The failed messages asked for go again, as new messages.
    QList<QByteArray> resendMessages(const Session &session, const QJsonObject &request);
    // viewMessages, sendChatAction, addMessageReaction, resendMessages; none
    // for others.
    std::optional<QList<QByteArray>> chatActivity(const Session &session, const QString &type, const QJsonObject &request);
    QList<QByteArray> viewMessages(const Session &session, const QJsonObject &request);
    QList<QByteArray> addMessageReaction(const Session &session, const QJsonObject &request);

    QJsonObject chatObject(const Account &account, const Chat &chat) const;
    QJsonObject messageObject(const Account &account, const Chat &chat, const Message &message) const;
    static qint64 orderOf(const Chat &chat);
    QJsonArray positions(const Chat &chat) const;
    const Chat *findChat(const Account &account, qint64 chatId) const;
    Chat &chatOf(int account, qint64 chatId);
    static Message &messageOf(Chat &chat, qint64 messageId);
    QByteArray lastMessageUpdate(const Account &account, const Chat &chat) const;
    std::optional<QJsonObject> findUser(const Session &session, qint64 userId) const;
    // Gives the results to every client signed in to the account; called
    // without the lock.
    void deliver(int account, const QList<QByteArray> &results);

    // The fixture's "raw" objects.
    QList<QJsonObject> rawObjects() const;

    mutable std::mutex m_lock;
    std::vector<Account> m_accounts;
    QList<QJsonObject> m_users;
    QJsonArray m_script;
    std::map<TdClientHandle, Session> m_sessions;
    static inline std::atomic<TelegramWorld *> s_installed = nullptr;
    std::map<QString, std::pair<int, QString>> m_failures;
    QList<std::pair<int, QJsonObject>> m_requests;
    int m_emptyChatLists = 0;
    std::vector<File> m_files;
    QJsonArray m_customEmoji;
    QJsonObject m_gifBot;
    QJsonArray m_savedAnimations;
    QJsonArray m_gifSearches;
    int m_downloadDelayMs = 0;
    QString m_sendFailure;
    qint64 m_nextTemporaryId = qint64(1) << 40;
    QList<qint64> m_downloadsAsked;
    qint64 m_nextFileId = 1000000;
    std::vector<StickerSet> m_stickerSets;
    std::map<QString, int> m_stickerSearchDelays;
    // Last, so that its threads stop before anything they read goes.
    std::shared_ptr<DelayedDelivery> m_later;
};

} // namespace ostrel::testing
