/*
 * Drives a Telegram sign-in through coroutines around one temporary TDLib client. Submitting a
 * phone number creates the client, whose authorisation states come back through follow(): it
 * prepares the directory, wakes the waiting phone submission, moves the screen on or finishes the
 * login. The coroutines run detached, so after a wait they check a QPointer and the attempt number
 * before they call show() again. The login directory is shared by successive clients, so each one
 * must be destroyed before the next begins.
 */
#include "features/telegram/presentation/providers/telegram_login_notifier.h"

#include "core/providers/async_value.h"
#include "core/router/router_provider.h"
#include "core/utils/app_version_provider.h"
#include "core/utils/logger.h"
#include "features/accounts/domain/network_addresses.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "features/emoji/domain/sticker_set_protocol.h"
#include "features/telegram/data/tdlib/td_lib_client.h"
#include "features/telegram/data/tdlib/td_lib_ffi_provider.h"
#include "features/telegram/data/tdlib_database_key.h"
#include "features/telegram/data/tdlib_directories.h"
#include "features/telegram/data/tdlib_parameters.h"
#include "features/telegram/presentation/providers/telegram_providers.h"

#include <QtMath>

namespace ostrel {

namespace {

const Logger &loginLog()
{
    static const Logger logger(QStringLiteral("TelegramLoginScreen"));
    return logger;
}

QJsonObject tdRequest(const QString &type, const QString &field = {}, const QString &value = {})
{
    QJsonObject request{{QStringLiteral("@type"), type}};
    // A request such as getMe or logOut has no field and carries only its type.
    if (!field.isEmpty())
        request.insert(field, value);
    return request;
}

// Destroys a login client that is no longer wanted, then frees its
// directory and tells `gone`.
QCoro::Task<> retireLoginClient(std::shared_ptr<TdLibClient> client, std::shared_ptr<CompletionSignal> gone = {})
{
    // The parameter holds the client until its destruction has finished. The signal completes
    // last, so whoever waits for it finds the directory already released.
    co_await client->destroy();
    TdLibDirectories::release(TdLibDirectories::login());
    if (gone)
        gone->complete();
}

// The Telegram user id of a "user" object: a number or a text of digits.
QString telegramUserId(const QJsonObject &user)
{
    const QJsonValue id = user.value(QStringLiteral("id"));
    const std::optional<qint64> number = tdLibInteger(id);
    // A missing id leaves the text empty, which fails the number check below, so no account id is
    // ever built without a user number.
    const QString text = id.isString() ? id.toString() : number ? QString::number(*number) : QString();
    bool numeric = false;
    text.toLongLong(&numeric);
    if (!numeric)
        throw std::runtime_error("TDLib gave no user id");
    return text;
}

QString floodWaitText(const QString &message)
{
    // What follows the prefix is read as seconds and rounded up to minutes: FLOOD_WAIT_61 gives 61
    // / 60.0, about 1.02, so 2 minutes, and FLOOD_WAIT_30 gives 1 minute without the plural s.
    const int seconds = message.mid(QStringLiteral("FLOOD_WAIT_").size()).toInt();
    const int minutes = qCeil(qMax(seconds, 0) / 60.0);
    return QStringLiteral("Too many attempts. Please wait %1 minute%2 and try again.").arg(minutes).arg(minutes == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

TelegramLoginNotifier::TelegramLoginNotifier(ProviderContainer &container, QObject *parent) : QObject(parent), m_container(container) {}

TelegramLoginNotifier::~TelegramLoginNotifier()
{
    // The claim made by prepareDirectory() is kept apart from the client object, so it has to be
    // given up here as well.
    if (m_client)
        TdLibDirectories::release(TdLibDirectories::login());
}

void TelegramLoginNotifier::begin()
{
    // Leaving first raises the attempt number, so work begun at an earlier showing still fails
    // isCurrent() once m_shown is true again.
    leave();
    m_shown = true;
    show(QStringLiteral("phone"), false, {});
}

void TelegramLoginNotifier::leave()
{
    m_shown = false;
    ++m_attempt;
    dropClient();
}

void TelegramLoginNotifier::dropClient()
{
    if (m_client) {
        // The signals are cut first, so that states sent while the client is being destroyed no
        // longer reach follow(). The new m_previousGone lets the next phone submission wait for
        // that destruction, which nobody waits for here.
        disconnect(m_client.get(), nullptr, this, nullptr);
        m_previousGone = std::make_shared<CompletionSignal>();
        retireLoginClient(std::exchange(m_client, nullptr), m_previousGone);
    }
    m_phoneAsked.reset();
}

void TelegramLoginNotifier::show(const QString &step, bool busy, const QString &error)
{
    // The three properties share one signal, so it is sent only when at least one of them differs.
    if (step == m_step && busy == m_busy && error == m_error)
        return;
    m_step = step;
    m_busy = busy;
    m_error = error;
    Q_EMIT changed();
}

void TelegramLoginNotifier::submitPhoneNumber(const QString &typed)
{
    const QString phone = typed.trimmed();
    if (phone.isEmpty() || m_busy)
        return;
    sendPhoneNumber(phone);
}

void TelegramLoginNotifier::submitCode(const QString &typed)
{
    const QString code = typed.trimmed();
    if (code.isEmpty() || m_busy)
        return;
    check(tdRequest(QStringLiteral("checkAuthenticationCode"), QStringLiteral("code"), code));
}

void TelegramLoginNotifier::submitPassword(const QString &typed)
{
    if (typed.isEmpty() || m_busy)
        return;
    check(tdRequest(QStringLiteral("checkAuthenticationPassword"), QStringLiteral("password"), typed));
}

// Creates a client, waits until TDLib asks for the phone number, then sends it. The wait also ends
// when prepareDirectory() fails, with the reason in m_setupFailure. After a success busy stays set
// until the next state arrives in follow().
QCoro::Task<> TelegramLoginNotifier::sendPhoneNumber(QString phone)
{
    const QPointer<TelegramLoginNotifier> self(this);
    const int attempt = m_attempt;
    // A QCoro task starts running at once, so m_busy is set before submitPhoneNumber() returns and
    // a second submission is refused.
    show(m_step, true, {});
    try {
        const std::shared_ptr<TdLibFfi> binding = m_container.read(tdLibFfiProvider);
        if (!binding)
            throw TdLibStateError("Telegram library (tdjson) not available");
        // This must come before m_previousGone is read, because dropping a client is what stores
        // the signal to wait for. The first number after begin() may find no client here, but
        // still waits for the one that leave() dropped.
        dropClient();
        // The next client empties the directory, which the last one must
        // have let go of first.
        const std::shared_ptr<CompletionSignal> previousGone = m_previousGone;
        if (previousGone)
            co_await previousGone->wait();
        // The screen may have gone or started anew during the wait. The pointer is tested first,
        // as isCurrent() reads members.
        if (!self || !isCurrent(attempt))
            co_return;
        // A failure left by an earlier try would otherwise be thrown again for this client.
        m_setupFailure = nullptr;
        m_databaseKey = TdLibDatabaseKey::generate();
        m_client = std::make_shared<TdLibClient>(binding);
        m_phoneAsked = std::make_shared<CompletionSignal>();
        // Connected before create(), so that the first state, which starts the directory setup, is
        // not missed. The captured attempt lets follow() ignore states that belong to an older
        // one.
        connect(m_client.get(), &TdLibClient::authStateChanged, this, [this, attempt](TdAuthState state) { follow(attempt, state); });
        // The local copies stay valid across the waits below, during which dropClient() can empty
        // the members.
        const std::shared_ptr<TdLibClient> client = m_client;
        const std::shared_ptr<CompletionSignal> phoneAsked = m_phoneAsked;
        client->create();
        co_await phoneAsked->wait();
        if (self && m_setupFailure)
            std::rethrow_exception(m_setupFailure);
        co_await client->send(tdRequest(QStringLiteral("setAuthenticationPhoneNumber"), QStringLiteral("phone_number"), phone));
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        loginLog().warning(QStringLiteral("Failed during phone submission: ") + describeException(failure));
        if (self && isCurrent(attempt)) {
            // The login returns to its first step and the client is dropped, so the next number
            // starts with a new client and an empty directory.
            show(QStringLiteral("phone"), false, formatError(failure));
            dropClient();
        }
    }
}

// Maps each authorisation state of the current attempt to an action or a step. Showing a step here
// is also what clears the busy flag that a successful submission leaves set.
void TelegramLoginNotifier::follow(int attempt, TdAuthState state)
{
    if (!isCurrent(attempt))
        return;
    switch (state) {
    case TdAuthState::waitTdlibParameters:
        prepareDirectory(attempt);
        return;
    // Nothing is shown for this state: sendPhoneNumber() is suspended on the signal and already
    // holds the number to send.
    case TdAuthState::waitPhoneNumber:
        if (m_phoneAsked)
            m_phoneAsked->complete();
        return;
    case TdAuthState::ready:
        finishLogin(attempt);
        return;
    case TdAuthState::waitCode:
        return show(QStringLiteral("code"), false, {});
    case TdAuthState::waitPassword:
        return show(QStringLiteral("password"), false, {});
    default:
        return show(QStringLiteral("progress"), false, {});
    }
}

// Each attempt starts from an empty temporary directory. A failure here
// ends the phone submission with it.
QCoro::Task<> TelegramLoginNotifier::prepareDirectory(int attempt)
{
    const QPointer<TelegramLoginNotifier> self(this);
    const std::shared_ptr<TdLibClient> client = m_client;
    const std::shared_ptr<CompletionSignal> phoneAsked = m_phoneAsked;
    try {
        const QString directory = TdLibDirectories::login();
        TdLibDirectories::remove(directory);
        TdLibDirectories::create(directory);
        // The claim is undone by retireLoginClient() once the client is destroyed, or by the
        // destructor.
        TdLibDirectories::claim(directory);
        const QString version = m_container.read(packageInfoProvider)->version;
        co_await client->send(tdlibParametersRequest(directory, m_databaseKey, version));
    } catch (...) {
        if (self && isCurrent(attempt)) {
            // The failure is stored before the signal completes, because sendPhoneNumber() looks
            // at it as soon as it wakes.
            m_setupFailure = std::current_exception();
            phoneAsked->complete();
        }
    }
}

// Sends a code or a password. A success shows nothing here, since the state that TDLib reports
// next moves the screen on through follow(); a failure keeps the same step, with its error, for
// another try.
QCoro::Task<> TelegramLoginNotifier::check(QJsonObject request)
{
    const QPointer<TelegramLoginNotifier> self(this);
    const int attempt = m_attempt;
    show(m_step, true, {});
    try {
        if (!m_client)
            throw TdLibStateError("No Telegram login is under way");
        const std::shared_ptr<TdLibClient> client = m_client;
        co_await client->send(request);
    } catch (...) {
        if (self && isCurrent(attempt))
            show(m_step, false, formatError(std::current_exception()));
    }
}

QCoro::Task<> TelegramLoginNotifier::finishLogin(int attempt)
{
    const QPointer<TelegramLoginNotifier> self(this);
    show(m_step, true, {});
    try {
        const std::shared_ptr<TdLibClient> client = m_client;
        const QJsonObject me = co_await client->send(tdRequest(QStringLiteral("getMe")));
        // A user id of 12345 gives the account id "tg_12345", the key for its directory, database
        // key and client.
        const QString accountUserId = QStringLiteral("tg_") + telegramUserId(me);
        // Trimming removes the joining space when one name is missing: "Ann" without a last name
        // stays "Ann". With both missing the text is empty and the account is stored without a
        // display name.
        const QString displayName = (me.value(QStringLiteral("first_name")).toString() + QLatin1Char(' ')
                                     + me.value(QStringLiteral("last_name")).toString()).trimmed();
        // This is the last point where leaving the screen stops the login. After it the account is
        // still stored and started, and only the change of route is skipped.
        if (!self || !isCurrent(attempt))
            co_return;
        // The directory and key must be in the account's place before the manager starts a client
        // on them below.
        const bool adopted = co_await adoptDirectory(accountUserId);
        const AccountModel account{accountUserId, QStringLiteral("https://") + kTelegramWebHost, QStringLiteral("tdlib_session"),
                                   std::nullopt, displayName.isEmpty() ? std::nullopt : std::optional<QString>(displayName),
                                   std::nullopt, QStringLiteral("telegram"), true, QDateTime::currentDateTime()};
        const std::shared_ptr<AccountRepository> repository = m_container.read(accountRepositoryProvider);
        co_await repository->saveAccount(account);
        co_await repository->setActiveAccount(accountUserId);
        // When the directory was not adopted, the manager already runs a client for this account
        // and needs no second one.
        if (const std::shared_ptr<TelegramClientManager> manager = m_container.read(telegramClientManagerProvider); manager && adopted)
            co_await manager->restoreClient(account);
        // The new account's sticker sets, as a restored account's at start.
        for (const std::shared_ptr<StickerSetProtocol> &protocol : m_container.read(stickerSetProtocolsProvider)->all())
            protocol->importInstalledSetsWhenReady(m_container);
        // The newly stored account changes the login state, so the old value is dropped before the
        // room list opens.
        m_container.invalidate(isLoggedInProvider);
        if (self && isCurrent(attempt))
            m_container.read(routerProvider)->go(QStringLiteral("/rooms"));
    } catch (...) {
        const QString reason = describeException(std::current_exception());
        loginLog().warning(QStringLiteral("Login success handling failed: ") + reason);
        if (self && isCurrent(attempt))
            show(m_step, false, QStringLiteral("Failed to complete login: ") + reason);
    }
}

// Makes the authorised temporary directory the account's own; false when
// the account's client already runs, which keeps its directory: the new
// session is then logged out and discarded.
QCoro::Task<bool> TelegramLoginNotifier::adoptDirectory(QString accountUserId)
{
    // Taking the client out of m_client keeps a later leave() from retiring it a second time. With
    // its signals cut, the states caused by logging out or destroying it no longer move the
    // screen.
    const std::shared_ptr<TdLibClient> client = std::exchange(m_client, nullptr);
    disconnect(client.get(), nullptr, this, nullptr);
    const std::shared_ptr<TelegramClientManager> manager = m_container.read(telegramClientManagerProvider);
    const bool running = manager && manager->getClient(accountUserId);
    if (running)
        co_await client->send(tdRequest(QStringLiteral("logOut")));
    // The client has its database open in the directory, so it must be gone before the directory
    // is removed or moved.
    co_await retireLoginClient(client);
    if (running) {
        TdLibDirectories::remove(TdLibDirectories::login());
        co_return false;
    }
    // The key is saved before the move: if saving throws, the account's place is left untouched
    // rather than given a database whose key was never stored.
    co_await TdLibDatabaseKey::save(accountUserId, m_databaseKey);
    TdLibDirectories::replace(TdLibDirectories::login(), TdLibDirectories::account(accountUserId));
    co_return true;
}

QString TelegramLoginNotifier::formatError(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const TdLibError &error) {
        const QString &message = error.message();
        // The trailing underscore separates the codes with a number of seconds from the plain
        // FLOOD_WAIT, which the table below answers.
        if (message.startsWith(QLatin1String("FLOOD_WAIT_")))
            return floodWaitText(message);
        static const QList<std::pair<QString, QString>> known{
            {QStringLiteral("PHONE_CODE_INVALID"), QStringLiteral("Invalid code. Please check and try again.")},
            {QStringLiteral("PHONE_CODE_EXPIRED"), QStringLiteral("Code expired. Please request a new one.")},
            {QStringLiteral("PASSWORD_HASH_INVALID"), QStringLiteral("Incorrect password. Please try again.")},
            {QStringLiteral("PHONE_NUMBER_INVALID"), QStringLiteral("Invalid phone number format.")},
            {QStringLiteral("PHONE_NUMBER_BANNED"), QStringLiteral("This phone number is banned.")},
            {QStringLiteral("FLOOD_WAIT"), QStringLiteral("Too many attempts. Please wait and try again.")},
        };
        for (const auto &[code, text] : known) {
            if (message == code)
                return text;
        }
        // A code outside the table is shown just as TDLib gave it.
        return message;
    } catch (...) {
        return describeException(std::current_exception());
    }
}

} // namespace ostrel
