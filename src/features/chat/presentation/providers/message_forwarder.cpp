/*
 * Looks the message up, sends it and reports the outcome in one coroutine, started by `forward`
 * once a provider container is found. The message and the client are held by the coroutine itself,
 * so the send does not depend on the view staying open. After the send, the object's log and
 * signals are reached only once a guarded pointer shows that it still exists.
 */
#include "features/chat/presentation/providers/message_forwarder.h"

#include "core/providers/async_value.h"
#include "core/widgets/shared_view_support.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "features/chat/data/chat_repository_impl.h"
#include "features/chat/presentation/providers/chat_providers.h"
#include "matrix/rooms/room.h"

#include <QPointer>

namespace ostrel {

MessageForwarder::MessageForwarder(QObject *parent)
    : QObject(parent)
{
}

MessageForwarder::MessageForwarder(ProviderContainer &container, QObject *parent)
    : QObject(parent)
    , m_container(&container)
{
}

ProviderContainer *MessageForwarder::container() const
{
    return m_container ? m_container : providerContainerOf(this);
}

void MessageForwarder::forward(const QString &fromRoomId, const QString &eventId, const QString &toRoomId)
{
    if (container())
        run(fromRoomId, eventId, toRoomId);
}

// The ids are taken by value because the coroutine still needs them after `forward` has returned.
QCoro::Task<> MessageForwarder::run(QString fromRoomId, QString eventId, QString toRoomId)
{
    QPointer<MessageForwarder> self(this);
    ProviderContainer &providers = *container();
    const std::shared_ptr<matrix::MatrixClient> client = providers.read(activeMatrixClientProvider);
    if (!client)
        co_return;
    const std::optional<MessageDisplay> message = loadedMessage(providers, fromRoomId, eventId);
    if (!message) {
        // Nothing has been awaited yet, so this is emitted before `forward` returns.
        Q_EMIT failed(QStringLiteral("Forward failed: the message is no longer loaded"));
        co_return;
    }
    ChatRepositoryImpl repository(client);
    try {
        co_await repository.forwardMessage(toRoomId, *message);
    } catch (...) {
        const QString reason = describeException(std::current_exception());
        if (self) {
            m_log.warning(QStringLiteral("Failed to forward ") + eventId + QStringLiteral(" to ") + toRoomId + QStringLiteral(": ") + reason);
            Q_EMIT self->failed(QStringLiteral("Forward failed: ") + reason);
        }
        co_return;
    }
    if (!self)
        co_return;
    const matrix::Room *target = client->room(toRoomId);
    // The send has succeeded by now; a room that is not found or has an empty display name only
    // changes the wording, to "Forwarded to room".
    const QString name = target && !target->displayName().isEmpty() ? target->displayName() : QStringLiteral("room");
    Q_EMIT self->forwarded(QStringLiteral("Forwarded to ") + name);
}

} // namespace ostrel
