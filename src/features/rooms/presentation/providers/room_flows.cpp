/*
 * Runs the room forms' requests in two stages. The public methods check the input and the current
 * client and return at once whether a request was started; a coroutine then does the work and
 * sends its result by signal. Each coroutine holds its own share of the client, so the client
 * lasts through the waits even if another one becomes current. The form and this object are
 * watched by guarded pointers, and a result is dropped when either is gone.
 */
#include "features/rooms/presentation/providers/room_flows.h"

#include "core/providers/async_value.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "features/rooms/domain/room_info_rules.h"
#include "matrix/client/matrix_client.h"

namespace ostrel {

RoomFlows::RoomFlows(ProviderContainer &container, QObject *parent) : QObject(parent), m_container(container) {}

bool RoomFlows::isRoomIdOrAlias(const QString &text)
{
    return room_info_rules::isRoomIdOrAlias(text);
}

bool RoomFlows::isUserId(const QString &text)
{
    return room_info_rules::isUserId(text);
}

RoomFlows::ClientPtr RoomFlows::currentClient() const
{
    ClientPtr client = m_container.read(activeMatrixClientProvider);
    // A client that is not logged in counts as none, so the callers need a single null check.
    return client && client->isLoggedIn() ? client : ClientPtr();
}

bool RoomFlows::createRoom(QObject *view, const QString &name, const QString &topic, bool encrypted)
{
    const ClientPtr client = currentClient();
    // A name of spaces alone is refused; " Team " passes and is sent as "Team".
    if (name.trimmed().isEmpty() || !client)
        return false;
    matrix::directory_requests::CreateRoomOptions options;
    options.name = name.trimmed();
    options.topic = topic.trimmed();
    options.preset = QStringLiteral("private_chat");
    options.encrypted = encrypted;
    create(view, client, std::move(options));
    return true;
}

bool RoomFlows::joinRoom(QObject *view, const QString &roomIdOrAlias)
{
    const ClientPtr client = currentClient();
    if (!isRoomIdOrAlias(roomIdOrAlias) || !client)
        return false;
    join(view, client, roomIdOrAlias.trimmed());
    return true;
}

bool RoomFlows::startDirectChat(QObject *view, const QString &userId)
{
    const ClientPtr client = currentClient();
    if (!isUserId(userId) || !client)
        return false;
    // The failure prefix is handed along because startChat also serves messageUser, which words
    // its failure differently.
    startChat(view, client, userId.trimmed(), QStringLiteral("Failed to start DM: "));
    return true;
}

bool RoomFlows::messageUser(QObject *view, const QString &userId)
{
    const ClientPtr client = currentClient();
    if (!client)
        return false;
    startChat(view, client, userId, QStringLiteral("Failed to start chat: "));
    return true;
}

// An encrypted room is handed over only once its encryption state has come
// through sync: a message sent before would go out in plain text.
QCoro::Task<> RoomFlows::create(QPointer<QObject> view, ClientPtr client, matrix::directory_requests::CreateRoomOptions options)
{
    // Tested after the waits and before report, since calling a member of a destroyed object would
    // be undefined.
    QPointer<RoomFlows> self(this);
    try {
        const QString roomId = co_await client->createRoom(options);
        if (options.encrypted)
            co_await client->waitForEncryption(roomId);
        if (self)
            report(view, roomId);
    } catch (...) {
        // Also reached when the wait for encryption throws, so the form hears of either step
        // failing.
        if (self)
            reportFailure(view, QStringLiteral("Failed to create room: "));
    }
}

QCoro::Task<> RoomFlows::join(QPointer<QObject> view, ClientPtr client, QString roomIdOrAlias)
{
    QPointer<RoomFlows> self(this);
    try {
        const QString roomId = co_await client->joinRoom(roomIdOrAlias);
        if (self)
            report(view, roomId);
    } catch (...) {
        if (self)
            reportFailure(view, QStringLiteral("Failed to join room: "));
    }
}

QCoro::Task<> RoomFlows::startChat(QPointer<QObject> view, ClientPtr client, QString userId, QString failurePrefix)
{
    QPointer<RoomFlows> self(this);
    try {
        // Stays false when this client has no encryption; the user's device keys are then not
        // asked for.
        bool encrypted = false;
        if (client->hasEncryption())
            encrypted = co_await client->hasDeviceKeys(userId);
        // Not reached when the key lookup throws: the failure is reported instead of falling back
        // to an unencrypted chat.
        const QString roomId = co_await client->startDirectChat(userId, encrypted);
        if (self)
            report(view, roomId);
    } catch (...) {
        if (self)
            reportFailure(view, failurePrefix);
    }
}

void RoomFlows::report(const QPointer<QObject> &view, const QString &roomId)
{
    // The signal carries the form, so that each form can tell its own answer from those of others.
    if (view)
        Q_EMIT succeeded(view, roomId);
}

void RoomFlows::reportFailure(const QPointer<QObject> &view, const QString &prefix)
{
    // Works only when called from within a catch block, as the exception being handled is taken
    // from there and not passed in.
    if (view)
        Q_EMIT failed(view, prefix + describeException(std::current_exception()));
}

} // namespace ostrel
