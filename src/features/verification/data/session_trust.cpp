/*
 * Keeps two cached answers about the account's session current and signals when either changes.
 * Each processed sync leads to recheck(), directly or by way of refreshOwnKeys(), which fetches
 * the keys first; recheck() reads the local crypto state and does nothing until the first fetch
 * has ended.
 */
#include "features/verification/data/session_trust.h"

#include "matrix/e2ee/client_crypto.h"
#include "matrix/errors/matrix_error.h"
#include "matrix/trust/cross_signing.h"

#include <QJsonArray>
#include <QPointer>

namespace ostrel {

SessionTrust::SessionTrust(std::shared_ptr<matrix::MatrixClient> client, QObject *parent)
    : QObject(parent)
    , m_client(std::move(client))
{
    // Returning before the connect keeps the other methods, which dereference m_client, from
    // running without a client.
    if (!m_client || !matrix::e2ee::ClientCrypto::of(*m_client))
        return;
    connect(m_client.get(), &matrix::MatrixClient::syncProcessed, this, &SessionTrust::afterSync);
    refreshOwnKeys();
}

void SessionTrust::afterSync(const matrix::SyncResponse &response)
{
    const QJsonArray changedUsers = response.deviceLists.value(QStringLiteral("changed")).toArray();
    // No recheck() is needed in this branch, because refreshOwnKeys() ends with one.
    if (changedUsers.contains(m_client->userId()))
        refreshOwnKeys();
    else
        recheck();
}

QCoro::Task<void> SessionTrust::refreshOwnKeys()
{
    // The object can be destroyed while the fetch is awaited, so no member is touched afterwards
    // until the guard is tested.
    QPointer<SessionTrust> guard(this);
    std::shared_ptr<matrix::e2ee::ClientCrypto> crypto = matrix::e2ee::ClientCrypto::of(*m_client);
    try {
        co_await matrix::trust::cross_signing::fetchOwnKeys(std::move(crypto));
    } catch (const matrix::MatrixError &error) {
        if (guard)
            m_log.warning(QStringLiteral("Failed to fetch this device's keys: ") + error.message());
    }
    if (!guard)
        co_return;
    m_ownKeysKnown = true;
    recheck();
}

void SessionTrust::recheck()
{
    const std::shared_ptr<matrix::e2ee::ClientCrypto> crypto = matrix::e2ee::ClientCrypto::of(*m_client);
    if (!crypto || !m_ownKeysKnown)
        return;
    const bool verified = crypto->machine().isOwnDeviceCrossSigned();
    const bool crossSigning = crypto->machine().identities().key(m_client->userId(), matrix::trust::masterUsage).has_value();
    if (verified == m_verified && crossSigning == m_crossSigning)
        return;
    // Both values are stored before the signal, so a slot reads a matching pair.
    m_verified = verified;
    m_crossSigning = crossSigning;
    Q_EMIT changed();
}

} // namespace ostrel
