/*
 * Builds the set of callbacks through which interactive verification reaches the current account's
 * device. VerifyingDevice::of() wraps the helpers above it in lambdas that hold the client and its
 * encryption weakly, and each call takes a strong pointer only for its own work. The helpers
 * answer from the crypto machine's local state; signedWithin() also refreshes that state from the
 * server, and unlockAndSignWith() brings in the signing keys before it signs.
 */
#include "features/verification/data/verifying_device.h"

#include "core/utils/signal_wait.h"

#include "matrix/e2ee/client_crypto.h"
#include "matrix/errors/matrix_error.h"
#include "matrix/trust/cross_signing.h"
#include "matrix/trust/encryption_setup.h"
#include "matrix/trust/secret_storage.h"

#include <QDeadlineTimer>

#include <algorithm>

namespace ostrel {

namespace {

// Whether the own self-signing key signs these keys of an own device
// (taking the master key that signed that key as trusted).
bool selfSigned(const matrix::e2ee::CryptoMachine &machine, const matrix::e2ee::DeviceKeys &keys)
{
    const std::optional<matrix::trust::CrossSigningKey> selfSigning =
        machine.identities().key(machine.userId(), matrix::trust::selfSigningUsage);
    // Without a known self-signing key no device counts as signed.
    return selfSigning && selfSigning->signs(keys.json);
}

// Lists the own user's devices except this one, each with its signature tested at the time of the
// call.
QList<OwnDevice> otherDevicesOf(const matrix::e2ee::CryptoMachine &machine)
{
    QList<OwnDevice> devices;
    for (const matrix::e2ee::DeviceKeys &keys : machine.devices(machine.userId())) {
        if (keys.deviceId != machine.deviceId())
            devices.append(OwnDevice{keys.deviceId, selfSigned(machine, keys)});
    }
    return devices;
}

bool hasCrossSigning(const matrix::e2ee::CryptoMachine &machine)
{
    return machine.identities().key(machine.userId(), matrix::trust::masterUsage).has_value();
}

// An account without a master key has nothing to be signed with, so its session passes.
bool isSessionSigned(const matrix::e2ee::CryptoMachine &machine)
{
    return !hasCrossSigning(machine) || machine.isOwnDeviceCrossSigned();
}

// Tells whether secret storage must be opened before signing. For example, an unsigned session
// without the self-signing key gets false for a signed own peer, which can sign it, and true for
// an unsigned or unknown one.
bool lacksSigningKeyFor(const matrix::e2ee::CryptoMachine &machine, const QString &userId, const QString &deviceId)
{
    using namespace matrix::trust;
    if (!hasCrossSigning(machine))
        return false;
    // Another user is signed with the user-signing key, so the state of their devices plays no
    // part.
    if (userId != machine.userId())
        return !machine.privateKey(secret_storage::userSigningKeyName);
    if (machine.privateKey(secret_storage::selfSigningKeyName))
        return false;
    const QList<matrix::e2ee::DeviceKeys> devices = machine.devices(userId);
    const auto peer = std::find_if(devices.begin(), devices.end(),
                                   [&](const matrix::e2ee::DeviceKeys &keys) { return keys.deviceId == deviceId; });
    // Both returns below test this before they dereference peer, which may be the end iterator.
    const bool known = peer != devices.end();
    // One side must be cross-signed to sign the other.
    if (machine.isOwnDeviceCrossSigned())
        return known && !selfSigned(machine, *peer);
    // Here this session is unsigned too. A peer missing from the device list cannot be shown to be
    // signed, so the key is asked for; in the signed case above, an unknown peer gives false.
    return !known || !selfSigned(machine, *peer);
}

// Whether this session is signed by the time the limit runs out: its keys
// as the server has them are fetched now and again after each sync.
QCoro::Task<bool> signedWithin(std::weak_ptr<matrix::e2ee::ClientCrypto> weak, QPointer<matrix::MatrixClient> client,
                               std::chrono::milliseconds limit)
{
    // One deadline covers all rounds, fetches included. A limit of 0 still gives one fetch and one
    // test, because expiry is checked after them.
    const QDeadlineTimer deadline(limit);
    for (;;) {
        std::shared_ptr<matrix::e2ee::ClientCrypto> crypto = weak.lock();
        if (!crypto || !client)
            co_return false;
        try {
            co_await matrix::trust::cross_signing::fetchOwnKeys(crypto);
        } catch (const matrix::MatrixError &) {
            // Asked again after the next sync.
        }
        // Tested even after a failed fetch, since the machine may already hold the signature.
        if (isSessionSigned(crypto->machine()))
            co_return true;
        // Dropped before the wait, so that a pending wait does not keep the encryption alive after
        // its owner lets go; the next round locks it again.
        crypto.reset();
        if (deadline.hasExpired() || !client)
            co_return false;
        // Computed anew each round: with a limit of 60 s and 45 s gone, 15 s are passed on to the
        // wait.
        const std::chrono::milliseconds remaining(deadline.remainingTime());
        co_await signalEmitted(client.data(), &matrix::MatrixClient::syncProcessed, remaining);
    }
}

// The parameters are taken by value because the coroutine uses them after its awaits, when the
// caller's copies may be gone.
QCoro::Task<void> unlockAndSignWith(std::shared_ptr<matrix::e2ee::ClientCrypto> crypto, QString text,
                                    QString peerUserId, QString peerDeviceId)
{
    using namespace matrix::trust;
    // This comes first because the signing below relies on the keys it recovers; if it throws,
    // nothing is signed.
    co_await encryption_setup::recover(crypto, text);
    if (peerUserId.isEmpty())
        co_return;
    // An own peer is signed as a device, another user as a whole, in which case peerDeviceId is
    // not used.
    if (peerUserId == crypto->machine().userId())
        co_await cross_signing::signOwnDevice(crypto, peerDeviceId);
    else
        co_await cross_signing::signUser(crypto, peerUserId);
}

// Holds the client until the room is there.
QCoro::Task<QString> directRoomOf(std::shared_ptr<matrix::MatrixClient> client, QString userId)
{
    co_return co_await client->startDirectChat(userId);
}

} // namespace

VerifyingDevice VerifyingDevice::of(const std::shared_ptr<matrix::MatrixClient> &client)
{
    // A null client gives null here too, and the result is then an empty VerifyingDevice whose
    // callbacks are unset and must not be called.
    const std::shared_ptr<matrix::e2ee::ClientCrypto> crypto = client ? matrix::e2ee::ClientCrypto::of(*client) : nullptr;
    if (!crypto)
        return {};
    // The lambdas may outlive the account's session, so they capture weak pointers and lock them
    // at each call.
    const std::weak_ptr<matrix::e2ee::ClientCrypto> weak = crypto;
    const auto otherDevices = [weak] {
        const std::shared_ptr<matrix::e2ee::ClientCrypto> current = weak.lock();
        return current ? otherDevicesOf(current->machine()) : QList<OwnDevice>();
    };
    const auto knowsDevicesOf = [weak](const QString &userId) {
        const std::shared_ptr<matrix::e2ee::ClientCrypto> current = weak.lock();
        return current && !current->machine().devices(userId).isEmpty();
    };
    const std::weak_ptr<matrix::MatrixClient> weakClient = client;
    const auto directRoomWith = [weakClient](QString userId) {
        const std::shared_ptr<matrix::MatrixClient> current = weakClient.lock();
        // This lambda is not a coroutine: it throws at the call itself, before there is a task to
        // await. The strong pointer passes into the frame of directRoomOf(), which keeps the
        // client alive after the lambda returns.
        if (!current)
            throw matrix::MatrixError::cancelled();
        return directRoomOf(current, std::move(userId));
    };
    const auto needsSecretStorage = [weak](const QString &userId, const QString &deviceId) {
        const std::shared_ptr<matrix::e2ee::ClientCrypto> current = weak.lock();
        return current && lacksSigningKeyFor(current->machine(), userId, deviceId);
    };
    const auto unlockAndSign = [weak](QString text, QString peerUserId, QString peerDeviceId) {
        std::shared_ptr<matrix::e2ee::ClientCrypto> current = weak.lock();
        if (!current)
            throw matrix::MatrixError::cancelled();
        return unlockAndSignWith(std::move(current), std::move(text), std::move(peerUserId), std::move(peerDeviceId));
    };
    const auto sessionSigned = [weak] {
        const std::shared_ptr<matrix::e2ee::ClientCrypto> current = weak.lock();
        // Once the encryption is gone there is no session left to sign, and the answer is true.
        return !current || isSessionSigned(current->machine());
    };
    const QPointer<matrix::MatrixClient> clientGuard(client.get());
    const auto sessionSignedWithin = [weak, clientGuard](std::chrono::milliseconds limit) {
        return signedWithin(weak, clientGuard, limit);
    };
    // The values fill the struct by position, so their order must follow the order of its fields.
    return {&crypto->verifications(), client->userId(), otherDevices, knowsDevicesOf, directRoomWith,
            needsSecretStorage, unlockAndSign, sessionSigned, sessionSignedWithin};
}

} // namespace ostrel
