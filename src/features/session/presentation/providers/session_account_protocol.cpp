/*
 * Forwards account events to the client manager that the provider holds; the class keeps no
 * account state of its own, only the container.
 */
#include "features/session/presentation/providers/session_account_protocol.h"

#include "features/session/presentation/providers/session_providers.h"

namespace ostrel {

bool SessionAccountProtocol::hasClients(Ref &ref)
{
    const std::shared_ptr<session::SessionClientManager> manager = ref.watch(sessionClientManagerProvider);
    return manager->hasClients();
}

void SessionAccountProtocol::restore(ProviderContainer &container, const AccountModel &account)
{
    container.read(sessionClientManagerProvider)->restoreClient(account);
}

// The removal has run by the time the task is returned: QCoro starts a coroutine at once and
// nothing here waits.
QCoro::Task<> SessionAccountProtocol::endClient(ProviderContainer &container, QString userId)
{
    container.read(sessionClientManagerProvider)->removeClient(userId);
    co_return;
}

QCoro::Task<> SessionAccountProtocol::deleteLocalData(QString userId)
{
    if (userId.startsWith(QLatin1String("sess_")))
        co_await m_container.read(sessionClientManagerProvider)->deleteStored(userId);
}

QString SessionAccountProtocol::shownUserId(const QString &userId) const
{
    // 5 is the length of "sess_": "sess_05ab" is shown as "05ab", and an id without the prefix
    // stays whole.
    return userId.startsWith(QLatin1String("sess_")) ? userId.mid(5) : userId;
}

} // namespace ostrel
