#pragma once

#include "core/utils/logger.h"
#include "matrix/client/matrix_client.h"

#include <QObject>

#include <QCoro/QCoroTask>

#include <memory>

namespace ostrel {

// Whether the current account's session counts as verified (its device keys
// carry a valid cross-signing chain) and whether the account has
// cross-signing at all. Both follow each sync; this device's published keys
// are fetched once at the start (they are not kept between runs) and again
// whenever the server says the own devices changed, as it does when another
// device signs this one after a verification. Until the first answer the
// session counts as verified, so that a verified device never flashes its
// warning. Without a client, or without encryption, it is verified and has
// no cross-signing.
class SessionTrust : public QObject
{
    Q_OBJECT

public:
    explicit SessionTrust(std::shared_ptr<matrix::MatrixClient> client, QObject *parent = nullptr);

    bool isVerified() const { return m_verified; }
    bool isCrossSigningBootstrapped() const { return m_crossSigning; }

Q_SIGNALS:
    // One of the two answers changed.
    void changed();

private:
    void afterSync(const matrix::SyncResponse &response);
    QCoro::Task<void> refreshOwnKeys();
    void recheck();

    std::shared_ptr<matrix::MatrixClient> m_client;
    bool m_ownKeysKnown = false;
    bool m_verified = true;
    bool m_crossSigning = false;
    Logger m_log{QStringLiteral("VerificationProviders")};
};

} // namespace ostrel
