/*
 * Tells whether a batch holds nothing to write or delete, so a new field in CryptoRecords must be
 * tested here too or its changes look like none.
 */
#include "matrix/e2ee/crypto_records.h"

namespace ostrel::matrix::e2ee {

bool CryptoRecords::isEmpty() const
{
    return !account && olmSessions.isEmpty() && inboundGroupSessions.isEmpty() && outboundGroupSessions.isEmpty()
        && removedOutboundGroupSessions.isEmpty() && devices.isEmpty() && removedDevices.isEmpty()
        && trackedUsers.isEmpty() && untrackedUsers.isEmpty() && replayRecords.isEmpty()
        && crossSigningKeys.isEmpty() && privateKeys.isEmpty() && backedUpSessions.isEmpty();
}

} // namespace ostrel::matrix::e2ee
