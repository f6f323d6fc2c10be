/*
 * Plays the server side of Telegram for tests: a JSON fixture becomes accounts, chats and
 * messages, and requests in TDLib's JSON form are answered from them. install() gives respond() to
 * the FakeTdJson instance; respond() looks up the client's session and routes the request by
 * whether that session has signed in. The otherSide methods change the same chats from the test's
 * side and push the resulting updates through deliver(). m_lock guards this shared state:
 * respond() holds it for the whole request, while the test-side methods release it before
 * deliver() takes it again. A chat's messages stand oldest first, and its last one counts as the
 * newest.
 */
#include "features/telegram/world/telegram_world.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <stdexcept>

namespace ostrel::testing {

namespace {

const QString typeKey = QStringLiteral("@type");

// Takes the object by value, so the caller's copy keeps its own members; an "@type" already in it
// is replaced by the given one.
QJsonObject typed(const QString &type, QJsonObject object = {})
{
    object.insert(typeKey, type);
    return object;
}

// Serialises at once, so the bytes show the world as it was at this moment; a later change to the
// chat does not alter an update already built.
QByteArray update(const QString &type, QJsonObject object)
{
    return FakeTdJson::json(typed(type, std::move(object)));
}

// Nests the string two levels deep, as TDLib does: messageText holds a formattedText, which holds
// the text. ownChange() unwraps the same nesting when it reads a request.
QJsonObject textContent(const QString &text)
{
    return typed(QStringLiteral("messageText"),
                 {{QStringLiteral("text"), typed(QStringLiteral("formattedText"), {{QStringLiteral("text"), text},
                                                                                   {QStringLiteral("entities"), QJsonArray()}})}});
}

// Has one account and sets neither code nor password, so the constructor leaves both at their
// members' initial values.
QJsonObject defaultFixture()
{
    return {{QStringLiteral("accounts"),
             QJsonArray{QJsonObject{{QStringLiteral("phone"), QStringLiteral("+15550001111")},
                                    {QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), 777000123},
                                                                         {QStringLiteral("first_name"), QStringLiteral("Ada")},
                                                                         {QStringLiteral("last_name"), QStringLiteral("Lovelace")}}}}}}};
}

// Fills absent names and the phone number with empty strings, so a fixture may give no more than
// an id. The type is written unconditionally: a "type" in the fixture is replaced by a regular
// user.
QJsonObject userObject(QJsonObject user)
{
    for (const QString &name : {QStringLiteral("first_name"), QStringLiteral("last_name"), QStringLiteral("phone_number")}) {
        if (!user.contains(name))
            user.insert(name, QString());
    }
    user.insert(QStringLiteral("type"), typed(QStringLiteral("userTypeRegular")));
    return typed(QStringLiteral("user"), user);
}

} // namespace

// Builds the whole state before install() makes it reachable, which is why no lock is taken here.
// Throws std::runtime_error when no account results, since sessions refer to accounts by index and
// fall back to index 0.
TelegramWorld::TelegramWorld(const QJsonObject &fixture)
{
    // The default applies to an empty object alone. A fixture that sets only a code, say, gets no
    // default account and ends in the throw below.
    const QJsonObject world = fixture.isEmpty() ? defaultFixture() : fixture;
    // The member's own value is passed as the fallback, so a missing or non-string "code" leaves
    // the initial one in force; the password works the same way.
    code = world.value(QStringLiteral("code")).toString(code);
    password = world.value(QStringLiteral("password")).toString(password);
    for (const QJsonValue account : world.value(QStringLiteral("accounts")).toArray())
        m_accounts.push_back(accountFrom(account.toObject()));
    // These users belong to the world, not to one account, so findUser() finds them from any
    // session.
    for (const QJsonValue user : world.value(QStringLiteral("users")).toArray())
        m_users.append(userObject(user.toObject()));
    m_script = world.value(QStringLiteral("script")).toArray();
    readFiles(world);
    readStickerSets(world);
    if (m_accounts.empty())
        throw std::runtime_error("a Telegram world needs at least one account");
}

// Unhooks FakeTdJson only while this world is still the installed one. If a second world was
// installed after it, destroying the first leaves the second one answering.
TelegramWorld::~TelegramWorld()
{
    // compare_exchange_strong writes the current value into its first argument when it fails, and
    // takes an lvalue, so `this` needs a local copy.
    TelegramWorld *self = this;
    if (s_installed.compare_exchange_strong(self, nullptr))
        FakeTdJson::instance().reset();
}

// Throws std::runtime_error both for a file that cannot be opened and for content whose top level
// is not an object; a valid JSON array is refused too.
QJsonObject TelegramWorld::readFixture(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("cannot read the Telegram world %1: %2").arg(path, file.errorString()).toStdString());
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (!document.isObject())
        throw std::runtime_error(QStringLiteral("the Telegram world %1 is no JSON object: %2").arg(path, error.errorString()).toStdString());
    return document.object();
}

// The "user" object passes through userObject(), so getMe and updateUser hand out a complete user
// even from a sparse fixture.
TelegramWorld::Account TelegramWorld::accountFrom(const QJsonObject &fixture)
{
    Account account;
    account.phone = fixture.value(QStringLiteral("phone")).toString();
    account.user = userObject(fixture.value(QStringLiteral("user")).toObject());
    for (const QJsonValue chat : fixture.value(QStringLiteral("chats")).toArray())
        account.chats.push_back(chatFrom(chat.toObject()));
    return account;
}

// Absent members take Qt's defaults (0, false, empty string), except the kind, which becomes
// "private". Messages keep the fixture's order and are not sorted, so the fixture has to list them
// oldest first with rising ids: the last one is used as the newest.
TelegramWorld::Chat TelegramWorld::chatFrom(const QJsonObject &fixture)
{
    Chat chat;
    chat.id = fixture.value(QStringLiteral("id")).toInteger();
    chat.kind = fixture.value(QStringLiteral("kind")).toString(QStringLiteral("private"));
    chat.userId = fixture.value(QStringLiteral("user_id")).toInteger();
    chat.title = fixture.value(QStringLiteral("title")).toString();
    chat.unreadCount = fixture.value(QStringLiteral("unread_count")).toInt();
    chat.pinned = fixture.value(QStringLiteral("pinned")).toBool();
    chat.muted = fixture.value(QStringLiteral("muted")).toBool();
    chat.readOnly = fixture.value(QStringLiteral("read_only")).toBool();
    // Read-only implies refusing texts, but not the reverse. With "refuses_texts" alone the chat's
    // permissions still allow sending, and the refusal shows only when sendOwn() answers 403.
    chat.refusesTexts = chat.readOnly || fixture.value(QStringLiteral("refuses_texts")).toBool();
    chat.raw = fixture.value(QStringLiteral("raw")).toObject();
    for (const QJsonValue value : fixture.value(QStringLiteral("messages")).toArray()) {
        const QJsonObject message = value.toObject();
        // A positive date is absolute; zero or less counts from now. So -3600 is an hour ago, and
        // a message without a date gets the current second.
        const qint64 date = message.value(QStringLiteral("date")).toInteger();
        // A "content" object is taken as it stands and wins over "text"; without it the "text"
        // string is wrapped as a messageText.
        chat.messages.push_back(Message{message.value(QStringLiteral("id")).toInteger(), message.value(QStringLiteral("from")).toInteger(),
                                        date > 0 ? date : QDateTime::currentSecsSinceEpoch() + date,
                                        message.contains(QStringLiteral("content"))
                                            ? message.value(QStringLiteral("content")).toObject()
                                            : textContent(message.value(QStringLiteral("text")).toString())});
        chat.messages.back().replyTo = message.value(QStringLiteral("reply_to")).toInteger();
    }
    return chat;
}

// Sets both the responder and the schema checks. The responder captures `this`, so the world has
// to outlive its use; the destructor takes the hook away again.
void TelegramWorld::install()
{
    s_installed = this;
    FakeTdJson::instance().reset([this](TdClientHandle client, const QJsonObject &request) { return respond(client, request); });
    // installed() returns a shared constant, so a copy is made to carry this world's own
    // exemptions without touching other users of the schema.
    TdLibSchema schema = TdLibSchema::installed();
    // The raw objects are gathered once, here: one that joined the world after install() would be
    // checked like any other. The list lives in the closure, so checking needs no access to the
    // world.
    schema.setExempt([raw = rawObjects()](QJsonObject object) {
        // Exemption rests on equality of the whole object, and an answer may carry "@extra" beside
        // the fixture's members; without its removal such an answer would match no raw object.
        object.remove(QStringLiteral("@extra"));
        return raw.contains(object);
    });
    // Each closure holds its own copy of the schema, so the checks do not depend on the local
    // variable, which ends with this method.
    FakeTdJson::instance().check([schema](const QJsonObject &request) { return schema.checkRequest(request); },
                                 [schema](const QJsonObject &result, const QString &requestType) { return schema.checkResult(result, requestType); });
}

// Collects the objects the fixture wants handed out unaltered, even when they do not fit the
// schema. Chats and GIF entries contribute their "raw" member, the GIF bot its chat and option
// whole.
QList<QJsonObject> TelegramWorld::rawObjects() const
{
    QList<QJsonObject> raw;
    for (const Account &account : m_accounts) {
        for (const Chat &chat : account.chats) {
            if (!chat.raw.isEmpty())
                raw.append(chat.raw);
        }
    }
    // An entry counts by having the "raw" key, not by its value, so an empty "raw" object is
    // listed too, unlike a chat's, which is skipped when empty.
    const auto rawOf = [&raw](const QJsonArray &gifs) {
        for (const QJsonValue gif : gifs) {
            if (gif.toObject().contains(QStringLiteral("raw")))
                raw.append(gif.toObject().value(QStringLiteral("raw")).toObject());
        }
    };
    // The GIF bot's chat and option are the fixture's own, as they stand.
    for (const QString &key : {QStringLiteral("chat"), QStringLiteral("option")}) {
        if (m_gifBot.value(key).isObject())
            raw.append(m_gifBot.value(key).toObject());
    }
    rawOf(m_savedAnimations);
    rawOf(m_customEmoji);
    for (const QJsonValue search : m_gifSearches)
        rawOf(search.toObject().value(QStringLiteral("results")).toArray());
    return raw;
}

int TelegramWorld::accountCount() const
{
    const std::lock_guard locker(m_lock);
    return int(m_accounts.size());
}

// Takes the account's index in the fixture's order, the same number that sessions store and the
// otherSide methods take.
qint64 TelegramWorld::userIdOf(int account) const
{
    const std::lock_guard locker(m_lock);
    return m_accounts.at(account).user.value(QStringLiteral("id")).toInteger();
}

// The failure holds for that request type in all sessions until clearFailures() is called; a
// second call for the same type replaces the first.
void TelegramWorld::failRequests(const QString &type, int errorCode, const QString &message)
{
    const std::lock_guard locker(m_lock);
    m_failures[type] = {errorCode, message};
}

// Sets a countdown that getChats() lowers by one per call. With 2, the next two lists come back
// empty and the third is the real one; a new call replaces what was left.
void TelegramWorld::answerEmptyChatLists(int times)
{
    const std::lock_guard locker(m_lock);
    m_emptyChatLists = times;
}

void TelegramWorld::clearFailures()
{
    const std::lock_guard locker(m_lock);
    m_failures.clear();
}

// Answers one request with results in the order the client is to see them. The checks run from
// general to particular: forced failures, then closing, then the signed-in handlers, then sign-in.
// Moving one changes which requests the later ones get to see.
QList<QByteArray> TelegramWorld::respond(TdClientHandle client, const QJsonObject &request)
{
    const std::lock_guard locker(m_lock);
    // The subscript creates a session on a client's first contact, so a client needs no
    // registration.
    Session &session = m_sessions[client];
    // An empty request stands for a client's start and gets the opening authorisation state. It
    // returns before the log, so m_requests holds real requests only.
    if (request.isEmpty())
        return {FakeTdJson::authState(QStringLiteral("authorizationStateWaitTdlibParameters"))};
    const QString type = request.value(typeKey).toString();
    // Logged before any outcome is decided, so forced failures and refused requests are recorded
    // as well, with the account index the session had at that moment.
    m_requests.append({session.account, request});
    // Comes ahead of the rest, so sign-in steps and even logOut can be made to fail. No state
    // changes then: a failed logOut leaves the session ready and its marker in place.
    if (const auto failure = m_failures.find(type); failure != m_failures.end())
        return {FakeTdJson::error(request, failure->second.first, failure->second.second)};
    // Both end the session, but only logOut removes the marker. After close, a new client over the
    // same directory and key is signed in straight from parameters(); after logOut it is asked for
    // the phone number.
    if (type == QLatin1String("logOut") || type == QLatin1String("close")) {
        if (type == QLatin1String("logOut"))
            QFile::remove(marker(session.directory));
        session.ready = false;
        return {FakeTdJson::ok(request), FakeTdJson::authState(QStringLiteral("authorizationStateLoggingOut")),
                FakeTdJson::authState(QStringLiteral("authorizationStateClosed"))};
    }
    // These groups of requests are claimed before signedInRequest(), which refuses types it does
    // not know. Each test includes `ready`, so before sign-in they all fall through to
    // signInStep() and its 401.
    if (session.ready && isFileRequest(type, request))
        return fileRequest(client, session, type, request);
    if (session.ready && isStickerRequest(type))
        return stickerRequest(client, type, request);
    if (session.ready && isGifRequest(type))
        return gifRequest(client, session, type, request);
    if (session.ready)
        return signedInRequest(session, type, request);
    return signInStep(session, type, request);
}

// Each accepted step names the next authorisation state, and the client is expected to follow it:
// parameters, phone, code, then the password if the world has one. The session becomes ready only
// through parameters() or signIn().
QList<QByteArray> TelegramWorld::signInStep(Session &session, const QString &type, const QJsonObject &request)
{
    if (type == QLatin1String("setTdlibParameters"))
        return parameters(session, request);
    if (type == QLatin1String("setAuthenticationPhoneNumber")) {
        // The number is compared as text, so it has to be written just as in the fixture, plus
        // sign included.
        const QString phone = request.value(QStringLiteral("phone_number")).toString();
        if (phone.startsWith(floodPhonePrefix))
            return {FakeTdJson::error(request, 429, QStringLiteral("FLOOD_WAIT_90"))};
        // A number no account has signs in to the first account.
        const auto found = std::find_if(m_accounts.begin(), m_accounts.end(), [&](const Account &a) { return a.phone == phone; });
        // Only the account's index is kept. The session is not ready yet, so updates for that
        // account do not reach this client until signIn().
        session.account = found == m_accounts.end() ? 0 : int(found - m_accounts.begin());
        return {FakeTdJson::ok(request), FakeTdJson::authState(QStringLiteral("authorizationStateWaitCode"))};
    }
    if (type == QLatin1String("checkAuthenticationCode")) {
        if (request.value(QStringLiteral("code")).toString() != code)
            return {FakeTdJson::error(request, 400, QStringLiteral("PHONE_CODE_INVALID"))};
        // A right code is not enough when the world has a password: the session stays unready and
        // checkAuthenticationPassword finishes the sign-in. An empty password means there is no
        // such step.
        if (!password.isEmpty())
            return {FakeTdJson::ok(request), FakeTdJson::authState(QStringLiteral("authorizationStateWaitPassword"))};
        return signIn(session, request);
    }
    if (type == QLatin1String("checkAuthenticationPassword")) {
        if (request.value(QStringLiteral("password")).toString() != password)
            return {FakeTdJson::error(request, 400, QStringLiteral("PASSWORD_HASH_INVALID"))};
        return signIn(session, request);
    }
    // TDLib refuses everything else before authorisation.
    return {FakeTdJson::error(request, 401, QStringLiteral("Unauthorized"))};
}

// Dispatches by request type for a session whose account is settled. Single answers are wrapped in
// a list, while handlers that also produce updates return the list themselves.
QList<QByteArray> TelegramWorld::signedInRequest(Session &session, const QString &type, const QJsonObject &request)
{
    const Account &account = m_accounts.at(session.account);
    if (type == QLatin1String("getMe"))
        return {FakeTdJson::answer(request, account.user)};
    if (type == QLatin1String("getUser"))
        return {getUser(session, request)};
    if (type == QLatin1String("loadChats"))
        return loadChats(session, request);
    if (type == QLatin1String("getChats"))
        return getChats(session, request);
    if (type == QLatin1String("getChat"))
        return {getChat(session, request)};
    if (type == QLatin1String("openChat"))
        return {openChat(session, request)};
    if (type == QLatin1String("getSupergroup") || type == QLatin1String("getBasicGroup"))
        return {getGroup(session, type, request)};
    if (type == QLatin1String("getChatHistory"))
        return {getChatHistory(session, request)};
    if (type == QLatin1String("getMessage"))
        return {getMessage(session, request)};
    if (type == QLatin1String("sendMessage") || type == QLatin1String("editMessageText") || type == QLatin1String("deleteMessages"))
        return ownChange(session, type, request);
    // chatActivity() tells by an empty optional that the type is not its own. A present but empty
    // list still counts as handled, so the test is on the optional and not on the list.
    if (std::optional<QList<QByteArray>> results = chatActivity(session, type, request))
        return *results;
    if (type == QLatin1String("setTdlibParameters"))
        return {FakeTdJson::error(request, 400, QStringLiteral("Unexpected setTdlibParameters"))};
    // An unknown type gets an error that names it, so a test that depends on such a request fails
    // with the method's name and not by waiting for an answer.
    return {FakeTdJson::error(request, 400, QStringLiteral("The method \"") + type + QStringLiteral("\" is not modelled by the stand-in"))};
}

// The marker's first line is the database key, its second the phone number
// of the account that signed in (none: the first account).
QList<QByteArray> TelegramWorld::parameters(Session &session, const QJsonObject &request)
{
    // Directory and key are stored before the marker is looked at, because signIn() needs both
    // later to write one.
    session.directory = request.value(QStringLiteral("database_directory")).toString();
    session.key = request.value(QStringLiteral("database_encryption_key")).toString();
    QFile stored(marker(session.directory));
    // No marker to open means nobody has signed in over this directory, so the client is sent to
    // the phone step.
    if (!stored.open(QIODevice::ReadOnly))
        return {FakeTdJson::ok(request), FakeTdJson::authState(QStringLiteral("authorizationStateWaitPhoneNumber"))};
    const QList<QByteArray> lines = stored.readAll().split('\n');
    // value(0) yields an empty array when the index is out of range. A different key leaves the
    // session unready, so the client can send the parameters again with another key.
    if (QString::fromLatin1(lines.value(0)) != session.key)
        return {FakeTdJson::error(request, 401, QStringLiteral("Wrong database encryption key"))};
    const QString phone = QString::fromLatin1(lines.value(1));
    const auto found = std::find_if(m_accounts.begin(), m_accounts.end(), [&](const Account &a) { return a.phone == phone; });
    // A marker whose phone no longer matches an account falls back to the first one, the same rule
    // as for an unknown number at sign-in.
    session.account = found == m_accounts.end() ? 0 : int(found - m_accounts.begin());
    session.ready = true;
    // The user comes before the Ready state, so a client that acts on Ready already has its own
    // user.
    return {FakeTdJson::ok(request), update(QStringLiteral("updateUser"), {{QStringLiteral("user"), m_accounts[session.account].user}}),
            FakeTdJson::authState(QStringLiteral("authorizationStateReady"))};
}

// Writes the two lines parameters() reads back: for key "k" and phone "+1555", the file holds "k",
// a newline and "+1555". setTdlibParameters has to come first, since it supplies the directory and
// the key.
QList<QByteArray> TelegramWorld::signIn(Session &session, const QJsonObject &request)
{
    QFile stored(marker(session.directory));
    // Opening for writing empties an earlier marker, so the last sign-in over a directory decides
    // the account. If the file cannot be opened, the sign-in still succeeds, but the next start
    // finds no account.
    if (stored.open(QIODevice::WriteOnly))
        stored.write(session.key.toLatin1() + '\n' + m_accounts.at(session.account).phone.toLatin1());
    session.ready = true;
    return {FakeTdJson::ok(request), update(QStringLiteral("updateUser"), {{QStringLiteral("user"), m_accounts[session.account].user}}),
            FakeTdJson::authState(QStringLiteral("authorizationStateReady"))};
}

// As TDLib: the first call brings every chat of the main list in (one
// updateNewChat each); once all are in, it answers 404.
QList<QByteArray> TelegramWorld::loadChats(Session &session, const QJsonObject &request)
{
    if (session.chatsLoaded)
        return {FakeTdJson::error(request, 404, QStringLiteral("Not Found"))};
    // The flag belongs to the session, not the account, so a second client of the same account
    // receives its own updateNewChat for each chat.
    session.chatsLoaded = true;
    QList<QByteArray> results;
    const Account &account = m_accounts.at(session.account);
    for (const Chat &chat : account.chats) {
        results.append(update(QStringLiteral("updateNewChat"), {{QStringLiteral("chat"), chatObject(account, chat)}}));
        // updateNewChat carries the last message, so the client now holds that one and no other.
        // getChatHistory() relies on this to return a first page of a single message.
        if (!chat.messages.empty())
            session.local[chat.id].insert(chat.messages.back().id);
    }
    results.append(FakeTdJson::ok(request));
    return results;
}

// The main list in TDLib's order: pinned chats first, then newest first.
QList<QByteArray> TelegramWorld::getChats(const Session &session, const QJsonObject &request)
{
    std::vector<const Chat *> chats;
    // A forced empty list uses up one count and reports a total of 0, as if the account had no
    // chats; the chats themselves are untouched.
    if (m_emptyChatLists > 0)
        --m_emptyChatLists;
    else {
        for (const Chat &chat : m_accounts.at(session.account).chats)
            chats.push_back(&chat);
    }
    // The stable sort leaves chats of equal order in the fixture's sequence, so the list does not
    // vary between runs.
    std::stable_sort(chats.begin(), chats.end(), [](const Chat *a, const Chat *b) { return orderOf(*a) > orderOf(*b); });
    const qsizetype limit = request.value(QStringLiteral("limit")).toInteger(100);
    QJsonArray ids;
    for (const Chat *chat : chats) {
        // The limit cuts the ids, while total_count still gives all chats: with 5 chats and limit
        // 2, two ids come with a total of 5. A limit of 0 stops before the first id.
        if (ids.size() == limit)
            break;
        ids.append(chat->id);
    }
    return {FakeTdJson::answer(request, typed(QStringLiteral("chats"), {{QStringLiteral("total_count"), qint64(chats.size())},
                                                                       {QStringLiteral("chat_ids"), ids}}))};
}

QByteArray TelegramWorld::getChat(const Session &session, const QJsonObject &request) const
{
    const Account &account = m_accounts.at(session.account);
    const Chat *chat = findChat(account, request.value(QStringLiteral("chat_id")).toInteger());
    if (!chat)
        return FakeTdJson::error(request, 400, QStringLiteral("Chat not found"));
    // A fixture's raw chat replaces the built one entirely here. updateNewChat does not use it, so
    // a client sees the built chat when it loads the list and the raw one when it asks by id.
    return FakeTdJson::answer(request, chat->raw.isEmpty() ? chatObject(account, *chat) : chat->raw);
}

// The account creates the channels it may post in; in a group it is a
// member, who posts as the chat's permissions allow.
QByteArray TelegramWorld::getGroup(const Session &session, const QString &type, const QJsonObject &request) const
{
    const bool super = type == QLatin1String("getSupergroup");
    const qint64 groupId = request.value(super ? QStringLiteral("supergroup_id") : QStringLiteral("basic_group_id")).toInteger();
    // Turns the group id back into the chat id: supergroup 123 becomes -1000000000123, basic group
    // 45 becomes -45. chatObject() does the reverse, so the two formulas have to change together.
    const qint64 chatId = super ? -groupId - 1000000000000 : -groupId;
    const Chat *chat = findChat(m_accounts.at(session.account), chatId);
    if (!chat)
        return FakeTdJson::error(request, 400, QStringLiteral("Group not found"));
    // Ownership follows from the kind and the read-only flag together: a writable channel makes
    // the account its creator, while a read-only channel or any group makes it a plain member.
    const bool creates = chat->kind == QLatin1String("channel") && !chat->readOnly;
    const QJsonObject status = creates ? typed(QStringLiteral("chatMemberStatusCreator"), {{QStringLiteral("is_member"), true}})
                                       : typed(QStringLiteral("chatMemberStatusMember"));
    if (!super)
        return FakeTdJson::answer(request, typed(QStringLiteral("basicGroup"), {{QStringLiteral("id"), groupId}, {QStringLiteral("status"), status}}));
    return FakeTdJson::answer(request, typed(QStringLiteral("supergroup"), {{QStringLiteral("id"), groupId}, {QStringLiteral("status"), status},
                                                                          {QStringLiteral("is_channel"), chat->kind == QLatin1String("channel")}}));
}

// Finds the session's own user and the world's shared ones. Another account's user is unknown here
// unless "users" lists it too.
QByteArray TelegramWorld::getUser(const Session &session, const QJsonObject &request) const
{
    if (const std::optional<QJsonObject> user = findUser(session, request.value(QStringLiteral("user_id")).toInteger()))
        return FakeTdJson::answer(request, *user);
    return FakeTdJson::error(request, 404, QStringLiteral("User not found"));
}

// Only checks that the chat exists. Opening leaves no trace in the session and changes no unread
// count.
QByteArray TelegramWorld::openChat(const Session &session, const QJsonObject &request) const
{
    if (!findChat(m_accounts.at(session.account), request.value(QStringLiteral("chat_id")).toInteger()))
        return FakeTdJson::error(request, 400, QStringLiteral("Chat not found"));
    return FakeTdJson::ok(request);
}

// Newest first, from the newest message (from_message_id 0) or from the one
// before the given message; a page holds at most `limit` messages. The
// messages the client holds come alone; the server's page, when it holds
// none, is held from then on.
QByteArray TelegramWorld::getChatHistory(Session &session, const QJsonObject &request) const
{
    const Account &account = m_accounts.at(session.account);
    const Chat *chat = findChat(account, request.value(QStringLiteral("chat_id")).toInteger());
    if (!chat)
        return FakeTdJson::error(request, 400, QStringLiteral("Chat not found"));
    const qint64 from = request.value(QStringLiteral("from_message_id")).toInteger();
    const int limit = request.value(QStringLiteral("limit")).toInt();
    if (limit <= 0 || limit > 100)
        return FakeTdJson::error(request, 400, QStringLiteral("Parameter limit must be positive and not greater than 100"));
    // The set is per session and per chat; the subscript creates an empty one for a chat whose
    // list was never loaded.
    std::set<qint64> &local = session.local[chat->id];
    std::vector<const Message *> older;
    // Walks backwards because the chat is stored oldest first and the page runs newest first.
    // from_message_id itself is left out, so a client can pass the last id of one page to get the
    // next without a duplicate.
    for (auto message = chat->messages.rbegin(); message != chat->messages.rend(); ++message) {
        if (from == 0 || message->id < from)
            older.push_back(&*message);
    }
    // Only the newest candidate decides whether the page comes from the client's store or the
    // server. A message that has arrived since is not held, so asking from 0 then takes the
    // server's page again.
    const bool held = !older.empty() && local.contains(older.front()->id);
    QJsonArray page;
    for (const Message *message : older) {
        // Stops at the limit, or at the first gap when the page is a held one. With only_local and
        // nothing held it stops at once, giving an empty page and storing nothing.
        if (page.size() == limit || (held && !local.contains(message->id)) || (!held && request.value(QStringLiteral("only_local")).toBool()))
            break;
        page.append(messageObject(account, *chat, *message));
        local.insert(message->id);
    }
    // total_count is the size of this page, not the number of messages in the chat.
    return FakeTdJson::answer(request, typed(QStringLiteral("messages"), {{QStringLiteral("total_count"), page.size()}, {QStringLiteral("messages"), page}}));
}

// A missing chat and a missing message give the same 404. Failed sends are kept apart from
// chat.messages, so they are not found here.
QByteArray TelegramWorld::getMessage(const Session &session, const QJsonObject &request) const
{
    const Account &account = m_accounts.at(session.account);
    const Chat *chat = findChat(account, request.value(QStringLiteral("chat_id")).toInteger());
    const qint64 id = request.value(QStringLiteral("message_id")).toInteger();
    if (chat) {
        for (const Message &message : chat->messages) {
            if (message.id == id)
                return FakeTdJson::answer(request, messageObject(account, *chat, message));
        }
    }
    return FakeTdJson::error(request, 404, QStringLiteral("Message not found"));
}

// The account's own text, edit or deletion: the answer, then the updates
// TDLib gives the client that asked.
QList<QByteArray> TelegramWorld::ownChange(const Session &session, const QString &type, const QJsonObject &request)
{
    const qint64 chatId = request.value(QStringLiteral("chat_id")).toInteger();
    // Tested first because chatOf() throws for an unknown chat, while a client's request has to be
    // answered with an error.
    if (!findChat(m_accounts.at(session.account), chatId))
        return {FakeTdJson::error(request, 400, QStringLiteral("Chat not found"))};
    const Account &account = m_accounts.at(session.account);
    Chat &chat = chatOf(session.account, chatId);
    // Read for all three types; deleteMessages has no such content, and the chain of lookups then
    // gives an empty string that its branch does not use.
    const QString text = request.value(QStringLiteral("input_message_content")).toObject().value(QStringLiteral("text")).toObject()
                             .value(QStringLiteral("text")).toString();
    if (type == QLatin1String("deleteMessages")) {
        const QJsonArray ids = request.value(QStringLiteral("message_ids")).toArray();
        std::erase_if(chat.messages, [&](const Message &m) { return ids.contains(QJsonValue(m.id)); });
        // Failed sends sit in their own list, so both are searched. Ids found in neither are still
        // named in the update, which repeats the request's list.
        std::erase_if(chat.failed, [&](const Message &m) { return ids.contains(QJsonValue(m.id)); });
        return {FakeTdJson::ok(request), update(QStringLiteral("updateDeleteMessages"), {{QStringLiteral("chat_id"), chatId}, {QStringLiteral("message_ids"), ids},
                                                                                         {QStringLiteral("is_permanent"), true}})};
    }
    if (type == QLatin1String("editMessageText")) {
        const qint64 id = request.value(QStringLiteral("message_id")).toInteger();
        // Only messages that reached the chat can be edited; the id of a failed one gives "Message
        // not found".
        const auto found = std::find_if(chat.messages.begin(), chat.messages.end(), [&](const Message &m) { return m.id == id; });
        if (found == chat.messages.end())
            return {FakeTdJson::error(request, 400, QStringLiteral("Message not found"))};
        found->content = textContent(text);
        found->editDate = QDateTime::currentSecsSinceEpoch();
        return {FakeTdJson::answer(request, messageObject(account, chat, *found)),
                update(QStringLiteral("updateMessageContent"), {{QStringLiteral("chat_id"), chatId}, {QStringLiteral("message_id"), id},
                                                                {QStringLiteral("new_content"), found->content}}),
                update(QStringLiteral("updateMessageEdited"), {{QStringLiteral("chat_id"), chatId}, {QStringLiteral("message_id"), id}})};
    }
    // The id 0 is a placeholder: the pending object shows a temporary id, and settleOwn() assigns
    // the lasting one.
    Message sent{0, account.user.value(QStringLiteral("id")).toInteger(), QDateTime::currentSecsSinceEpoch(), textContent(text)};
    sent.replyTo = request.value(QStringLiteral("reply_to")).toObject().value(QStringLiteral("message_id")).toInteger();
    return sendOwn(session, chat, sent, request);
}

// Plays a send from start to end in one list: the answer with the pending message,
// updateNewMessage with the same object, the caller's uploading results, then success or failure.
// A given failure text wins over m_sendFailure; with both empty the send succeeds.
QList<QByteArray> TelegramWorld::sendOwn(const Session &session, Chat &chat, Message message, const QJsonObject &request,
                                         const QList<QByteArray> &uploading, QString failure)
{
    // The refusal comes before an id is drawn or the chat touched, so a refused send leaves
    // nothing to resend and produces no update.
    if (chat.refusesTexts)
        return {FakeTdJson::error(request, 403, QStringLiteral("CHAT_WRITE_FORBIDDEN"))};
    const Account &account = m_accounts.at(session.account);
    const qint64 temporaryId = ++m_nextTemporaryId;
    const QJsonObject pending = pendingObject(account, chat, message, temporaryId);
    if (failure.isEmpty())
        failure = m_sendFailure;
    return QList<QByteArray>{FakeTdJson::answer(request, pending), update(QStringLiteral("updateNewMessage"), {{QStringLiteral("message"), pending}})}
           + uploading + settleOwn(account, chat, message, temporaryId, failure);
}

// Changes the serialised object only; the message itself keeps its id, because the chat does not
// list a message until it is settled.
QJsonObject TelegramWorld::pendingObject(const Account &account, const Chat &chat, const Message &message, qint64 temporaryId) const
{
    QJsonObject pending = messageObject(account, chat, message);
    pending.insert(QStringLiteral("id"), temporaryId);
    pending.insert(QStringLiteral("sending_state"), typed(QStringLiteral("messageSendingStatePending")));
    return pending;
}

// Takes the message by value, gives it its final id and files it in one of two lists:
// chat.messages on success, chat.failed otherwise. Either update carries the temporary id as
// old_message_id, by which the client finds its pending message.
QList<QByteArray> TelegramWorld::settleOwn(const Account &account, Chat &chat, Message message, qint64 temporaryId, const QString &failure)
{
    if (failure.isEmpty()) {
        // Server ids go on from the last message: after 7 comes 8, and an empty chat starts at 1.
        message.id = (chat.messages.empty() ? 0 : chat.messages.back().id) + 1;
        chat.messages.push_back(message);
        return {update(QStringLiteral("updateMessageSendSucceeded"), {{QStringLiteral("message"), messageObject(account, chat, message)},
                                                                     {QStringLiteral("old_message_id"), temporaryId}})};
    }
    // A failed message gets a fresh id from the temporary counter: sent through sendOwn() as n, it
    // fails as n + 1. Kept out of chat.messages, it does not become the last message or use up a
    // server id.
    message.id = ++m_nextTemporaryId;
    chat.failed.push_back(message);
    const QJsonObject error = typed(QStringLiteral("error"), {{QStringLiteral("code"), 400}, {QStringLiteral("message"), failure}});
    QJsonObject failed = messageObject(account, chat, message);
    failed.insert(QStringLiteral("sending_state"), typed(QStringLiteral("messageSendingStateFailed"), {{QStringLiteral("error"), error},
                                                                                                     {QStringLiteral("can_retry"), true}}));
    return {update(QStringLiteral("updateMessageSendFailed"), {{QStringLiteral("message"), failed}, {QStringLiteral("old_message_id"), temporaryId},
                                                              {QStringLiteral("error"), error}})};
}

// As TDLib: the old messages are deleted and sent again as new ones, whose
// sends end as any other; a message that did not fail cannot be resent.
QList<QByteArray> TelegramWorld::resendMessages(const Session &session, const QJsonObject &request)
{
    const Account &account = m_accounts.at(session.account);
    Chat &chat = chatOf(session.account, request.value(QStringLiteral("chat_id")).toInteger());
    const QJsonArray ids = request.value(QStringLiteral("message_ids")).toArray();
    std::vector<Message> again;
    // All ids are looked up before anything is erased, so one id that did not fail refuses the
    // request and leaves the failed list as it was. The messages are copied, since the erasure
    // below would invalidate pointers into the list.
    for (const QJsonValue id : ids) {
        const auto failed = std::find_if(chat.failed.begin(), chat.failed.end(), [&](const Message &m) { return m.id == id.toInteger(); });
        if (failed == chat.failed.end())
            return {FakeTdJson::error(request, 400, QStringLiteral("Message can't be resent"))};
        again.push_back(*failed);
    }
    std::erase_if(chat.failed, [&](const Message &m) { return ids.contains(QJsonValue(m.id)); });
    QJsonArray pending;
    QList<QByteArray> sends;
    for (const Message &message : again) {
        const qint64 temporaryId = ++m_nextTemporaryId;
        pending.append(pendingObject(account, chat, message, temporaryId));
        sends.append(update(QStringLiteral("updateNewMessage"), {{QStringLiteral("message"), pending.last()}}));
        // While m_sendFailure is still set, the resent message fails again and returns to
        // chat.failed under a new id, ready for another attempt.
        sends.append(settleOwn(account, chat, message, temporaryId, m_sendFailure));
    }
    // The updates follow the answer: first the old ids are deleted, then each message appears as
    // pending and is settled. The client thus does not hold the old and the new copy side by side.
    return QList<QByteArray>{FakeTdJson::answer(request, typed(QStringLiteral("messages"), {{QStringLiteral("total_count"), pending.size()},
                                                                                         {QStringLiteral("messages"), pending}})),
                             update(QStringLiteral("updateDeleteMessages"), {{QStringLiteral("chat_id"), chat.id}, {QStringLiteral("message_ids"), ids},
                                                                             {QStringLiteral("is_permanent"), true}, {QStringLiteral("from_cache"), false}})}
           + sends;
}

// Returns a pointer into the account's chats, or null. It stays valid only while that container is
// not changed.
const TelegramWorld::Chat *TelegramWorld::findChat(const Account &account, qint64 chatId) const
{
    const auto found = std::find_if(account.chats.begin(), account.chats.end(), [&](const Chat &chat) { return chat.id == chatId; });
    return found == account.chats.end() ? nullptr : &*found;
}

// The session's own user comes first, so it wins over an entry with the same id among the world's
// users.
std::optional<QJsonObject> TelegramWorld::findUser(const Session &session, qint64 userId) const
{
    const QJsonObject &own = m_accounts.at(session.account).user;
    if (own.value(QStringLiteral("id")).toInteger() == userId)
        return own;
    for (const QJsonObject &user : m_users) {
        if (user.value(QStringLiteral("id")).toInteger() == userId)
            return user;
    }
    return std::nullopt;
}

// TDLib's order: larger first; pinned chats above every other.
qint64 TelegramWorld::orderOf(const Chat &chat)
{
    const qint64 lastDate = chat.messages.empty() ? 0 : chat.messages.back().date;
    // Date 1700000000 with chat id -45 gives 1700000000000045: the date decides, and the id's last
    // six digits separate chats of the same second. A pinned chat starts from 2^62, about 4.6e18,
    // far above such values. An unpinned chat without messages has only its id digits and sinks to
    // the end.
    return chat.pinned ? (qint64(1) << 62) + lastDate : lastDate * 1000000 + qAbs(chat.id) % 1000000;
}

QJsonArray TelegramWorld::positions(const Chat &chat) const
{
    // The order goes out as a string because a pinned chat's value exceeds 2^53, beyond which a
    // JSON number read as a double loses digits.
    return {typed(QStringLiteral("chatPosition"), {{QStringLiteral("list"), typed(QStringLiteral("chatListMain"))},
                                                  {QStringLiteral("order"), QString::number(orderOf(chat))},
                                                  {QStringLiteral("is_pinned"), chat.pinned}})};
}

QJsonObject TelegramWorld::chatObject(const Account &account, const Chat &chat) const
{
    QJsonObject type;
    // Any kind other than "private" and "basic_group" ends as a supergroup, and only "channel"
    // sets is_channel. For chat -1000000000123 the remainder gives supergroup id 123.
    if (chat.kind == QLatin1String("private"))
        type = typed(QStringLiteral("chatTypePrivate"), {{QStringLiteral("user_id"), chat.userId}});
    else if (chat.kind == QLatin1String("basic_group"))
        type = typed(QStringLiteral("chatTypeBasicGroup"), {{QStringLiteral("basic_group_id"), qAbs(chat.id)}});
    else
        type = typed(QStringLiteral("chatTypeSupergroup"), {{QStringLiteral("supergroup_id"), qAbs(chat.id) % 1000000000000},
                                                            {QStringLiteral("is_channel"), chat.kind == QLatin1String("channel")}});
    QJsonObject object{{QStringLiteral("id"), chat.id},
                       {QStringLiteral("type"), type},
                       {QStringLiteral("title"), chat.title},
                       {QStringLiteral("positions"), positions(chat)},
                       {QStringLiteral("unread_count"), chat.unreadCount},
                       {QStringLiteral("unread_mention_count"), 0},
                       {QStringLiteral("permissions"), typed(QStringLiteral("chatPermissions"), {{QStringLiteral("can_send_basic_messages"), !chat.readOnly}})},
                       {QStringLiteral("is_marked_as_unread"), false},
                       {QStringLiteral("last_read_inbox_message_id"), chat.messages.empty() ? 0 : chat.messages.back().id},
                       {QStringLiteral("notification_settings"),
                        typed(QStringLiteral("chatNotificationSettings"),
                              {{QStringLiteral("use_default_mute_for"), !chat.muted}, {QStringLiteral("mute_for"), chat.muted ? 2147483647 : 0}})}};
    // A chat without messages has no last_message member at all, in place of an empty object.
    if (!chat.messages.empty())
        object.insert(QStringLiteral("last_message"), messageObject(account, chat, chat.messages.back()));
    return typed(QStringLiteral("chat"), object);
}

QJsonObject TelegramWorld::messageObject(const Account &account, const Chat &chat, const Message &message) const
{
    // Direction is worked out from the sender and not stored, so the fixture makes a message
    // outgoing simply by naming the account's own user in "from".
    const bool outgoing = message.senderUserId == account.user.value(QStringLiteral("id")).toInteger();
    QJsonObject object = typed(QStringLiteral("message"),
                 {{QStringLiteral("id"), message.id},
                  {QStringLiteral("sender_id"), typed(QStringLiteral("messageSenderUser"), {{QStringLiteral("user_id"), message.senderUserId}})},
                  {QStringLiteral("chat_id"), chat.id},
                  {QStringLiteral("is_outgoing"), outgoing},
                  {QStringLiteral("date"), message.date},
                  {QStringLiteral("edit_date"), message.editDate},
                  {QStringLiteral("content"), message.content}});
    if (!message.interactionInfo.isEmpty())
        object.insert(QStringLiteral("interaction_info"), message.interactionInfo);
    // A replyTo of 0 means no reply, and a reply is taken to point into the same chat.
    if (message.replyTo)
        object.insert(QStringLiteral("reply_to"), typed(QStringLiteral("messageReplyToMessage"), {{QStringLiteral("chat_id"), chat.id},
                                                                                               {QStringLiteral("message_id"), message.replyTo}}));
    return object;
}

// Changes the chat and builds the updates under the lock, then delivers. The message is added even
// when no client is signed in; such a client meets it later in the chat list or history. Returns
// the new id, for use in a later edit, reaction or deletion.
qint64 TelegramWorld::otherSideSends(int accountIndex, qint64 chatId, const QString &text, std::optional<qint64> fromUserId)
{
    QList<QByteArray> updates;
    qint64 messageId = 0;
    {
        const std::lock_guard locker(m_lock);
        const Account &account = m_accounts.at(accountIndex);
        Chat *chat = &chatOf(accountIndex, chatId);
        messageId = (chat->messages.empty() ? 0 : chat->messages.back().id) + 1;
        // Without a given sender, a private chat's partner writes; in a group it is the first of
        // the world's users, or id 0 if there are none.
        const qint64 sender = fromUserId.value_or(chat->userId ? chat->userId : m_users.value(0).value(QStringLiteral("id")).toInteger());
        // Keeps dates rising inside the chat: a message sent in the same second as the last, or
        // after one dated in the future, gets the last date plus one and so moves the chat up the
        // list.
        const qint64 date = std::max(QDateTime::currentSecsSinceEpoch(), chat->messages.empty() ? 0 : chat->messages.back().date + 1);
        chat->messages.push_back(Message{messageId, sender, date, textContent(text)});
        ++chat->unreadCount;
        const QJsonObject message = messageObject(account, *chat, chat->messages.back());
        updates = {update(QStringLiteral("updateNewMessage"), {{QStringLiteral("message"), message}}),
                   lastMessageUpdate(account, *chat),
                   update(QStringLiteral("updateChatReadInbox"), {{QStringLiteral("chat_id"), chat->id},
                                                                 {QStringLiteral("last_read_inbox_message_id"), messageId - chat->unreadCount},
                                                                 {QStringLiteral("unread_count"), chat->unreadCount}})};
    }
    deliver(accountIndex, updates);
    return messageId;
}

// The writable counterpart of findChat(), which throws std::runtime_error where that returns null.
// The const_cast is allowed because m_accounts is not const in this non-const method.
TelegramWorld::Chat &TelegramWorld::chatOf(int account, qint64 chatId)
{
    Chat *chat = const_cast<Chat *>(findChat(m_accounts.at(account), chatId));
    if (!chat)
        throw std::runtime_error("the stand-in account has no such chat");
    return *chat;
}

// Searches sent messages only and throws if the id is absent, so a test with a wrong id stops at
// once. The reference lasts until chat.messages changes.
TelegramWorld::Message &TelegramWorld::messageOf(Chat &chat, qint64 messageId)
{
    const auto found = std::find_if(chat.messages.begin(), chat.messages.end(), [&](const Message &m) { return m.id == messageId; });
    if (found == chat.messages.end())
        throw std::runtime_error("the stand-in chat has no such message");
    return *found;
}

// Carries the positions along with the message because a chat's order derives from its last date;
// the client could not place the chat anew without them. If the chat has become empty,
// last_message is left out.
QByteArray TelegramWorld::lastMessageUpdate(const Account &account, const Chat &chat) const
{
    QJsonObject object{{QStringLiteral("chat_id"), chat.id}, {QStringLiteral("positions"), positions(chat)}};
    if (!chat.messages.empty())
        object.insert(QStringLiteral("last_message"), messageObject(account, chat, chat.messages.back()));
    return update(QStringLiteral("updateChatLastMessage"), object);
}

void TelegramWorld::otherSideEdits(int account, qint64 chatId, qint64 messageId, const QString &text)
{
    QList<QByteArray> updates;
    {
        const std::lock_guard locker(m_lock);
        Chat &chat = chatOf(account, chatId);
        Message *message = &messageOf(chat, messageId);
        message->content = textContent(text);
        // At least one second after the sending date, so an edit made within the same second still
        // shows a later time.
        message->editDate = std::max(QDateTime::currentSecsSinceEpoch(), message->date + 1);
        updates = {update(QStringLiteral("updateMessageContent"), {{QStringLiteral("chat_id"), chatId}, {QStringLiteral("message_id"), messageId},
                                                                  {QStringLiteral("new_content"), message->content}}),
                   update(QStringLiteral("updateMessageEdited"), {{QStringLiteral("chat_id"), chatId}, {QStringLiteral("message_id"), messageId},
                                                                 {QStringLiteral("edit_date"), message->editDate}})};
        // The chat list shows the last message, so an edit of that one needs a second update;
        // older messages do not affect the list. messageOf() has found a message, so back() is
        // valid here.
        if (message->id == chat.messages.back().id)
            updates.append(lastMessageUpdate(m_accounts.at(account), chat));
    }
    deliver(account, updates);
}

void TelegramWorld::otherSideDeletes(int account, qint64 chatId, const QList<qint64> &messageIds)
{
    QList<QByteArray> updates;
    {
        const std::lock_guard locker(m_lock);
        Chat &chat = chatOf(account, chatId);
        // Read before the erasure, since afterwards back() would be the new last message and the
        // comparison below could not tell that the old one went.
        const qint64 lastBefore = chat.messages.empty() ? 0 : chat.messages.back().id;
        std::erase_if(chat.messages, [&](const Message &m) { return messageIds.contains(m.id); });
        QJsonArray ids;
        for (const qint64 id : messageIds)
            ids.append(id);
        // Names all ids given, including ones the chat does not have.
        updates = {update(QStringLiteral("updateDeleteMessages"), {{QStringLiteral("chat_id"), chatId}, {QStringLiteral("message_ids"), ids},
                                                                  {QStringLiteral("is_permanent"), true}, {QStringLiteral("from_cache"), false}})};
        if (messageIds.contains(lastBefore))
            updates.append(lastMessageUpdate(m_accounts.at(account), chat));
    }
    deliver(account, updates);
}

// The given list replaces the message's reactions and is not added to them; an empty list removes
// them all. It is stored on the message, so later history pages carry it too.
void TelegramWorld::otherSideReacts(int account, qint64 chatId, qint64 messageId, const QList<std::pair<QString, int>> &reactions)
{
    QList<QByteArray> updates;
    {
        const std::lock_guard locker(m_lock);
        Chat &chat = chatOf(account, chatId);
        Message *message = &messageOf(chat, messageId);
        QJsonArray list;
        for (const auto &[emoji, count] : reactions) {
            list.append(typed(QStringLiteral("messageReaction"),
                              {{QStringLiteral("type"), typed(QStringLiteral("reactionTypeEmoji"), {{QStringLiteral("emoji"), emoji}})},
                               {QStringLiteral("total_count"), count}, {QStringLiteral("is_chosen"), false},
                               {QStringLiteral("recent_sender_ids"), QJsonArray()}}));
        }
        message->interactionInfo = typed(QStringLiteral("messageInteractionInfo"),
                                         {{QStringLiteral("view_count"), 0}, {QStringLiteral("forward_count"), 0},
                                          {QStringLiteral("reactions"), typed(QStringLiteral("messageReactions"),
                                                                              {{QStringLiteral("reactions"), list}, {QStringLiteral("are_tags"), false},
                                                                               {QStringLiteral("paid_reactors"), QJsonArray()},
                                                                               {QStringLiteral("can_get_added_reactions"), false}})}});
        updates = {update(QStringLiteral("updateMessageInteractionInfo"), {{QStringLiteral("chat_id"), chatId}, {QStringLiteral("message_id"), messageId},
                                                                          {QStringLiteral("interaction_info"), message->interactionInfo}})};
    }
    deliver(account, updates);
}

// Ends the account's sessions from outside, without a request. The markers stay, so a new client
// over the same directory and key is signed in again without a code.
void TelegramWorld::closeSessionsOf(int account)
{
    QList<TdClientHandle> clients;
    {
        const std::lock_guard locker(m_lock);
        for (auto &[client, session] : m_sessions) {
            if (session.ready && session.account == account) {
                // Cleared before the client is told, so a request it sends meanwhile is treated as
                // not signed in. Sessions of other accounts, or still signing in, are passed over.
                session.ready = false;
                clients.append(client);
            }
        }
    }
    for (TdClientHandle client : clients)
        FakeTdJson::instance().push(client, FakeTdJson::authState(QStringLiteral("authorizationStateClosed")));
}

// Sends the object as it stands and leaves the world unchanged, so later answers know nothing of
// it.
void TelegramWorld::emitUpdate(int account, const QJsonObject &object)
{
    deliver(account, {FakeTdJson::json(object)});
}

// Takes m_lock itself, so callers release it first. The handles are copied under the lock and the
// pushes made after it is released. Without a signed-in client of the account, the results go
// nowhere and are not kept.
void TelegramWorld::deliver(int account, const QList<QByteArray> &results)
{
    QList<TdClientHandle> clients;
    {
        const std::lock_guard locker(m_lock);
        for (const auto &[client, session] : m_sessions) {
            if (session.ready && session.account == account)
                clients.append(client);
        }
    }
    for (TdClientHandle client : clients) {
        // A client gets the whole batch in order, so an update that builds on an earlier one, such
        // as a last message after its new message, arrives after it.
        for (const QByteArray &result : results)
            FakeTdJson::instance().push(client, result);
    }
}

} // namespace ostrel::testing
