#pragma once

#include "matrix/trust/interactive_auth.h"
#include "matrix/trust/secret_storage_key.h"
#include "matrix/trust/signing_key.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace ostrel::matrix::e2ee {
class ClientCrypto;
class CryptoMachine;
}

// Cross-signing for one device: this user's three keys, their upload, and
// the signatures this device makes with them. The private keys live only in
// the machine's sealed store and in secret storage.
namespace ostrel::matrix::trust::cross_signing {

struct Keys
{
    SigningKey master;
    SigningKey selfSigning;
    SigningKey userSigning;

    static Keys generate();
};

// Fetches this user's device and cross-signing keys into the machine.
QCoro::Task<void> fetchOwnKeys(std::shared_ptr<e2ee::ClientCrypto> client);

// The private keys the machine holds for the published keys; nothing when
// it holds none or they are not the published ones.
std::optional<Keys> heldKeys(const e2ee::CryptoMachine &machine);

// Uploads `keys` as this user's cross-signing keys (with the authentication
// `prompt` gives), keeps them sealed, and signs this device and the master
// key (the master key with the device). Nothing has changed when the
// password is refused or cancelled (MatrixError, cancelled for a cancel).
QCoro::Task<void> upload(std::shared_ptr<e2ee::ClientCrypto> client, Keys keys, AuthPrompt prompt);

// Takes the private keys from secret storage when they are the published
// ones, keeps them, and signs this device with the self-signing key. Throws
// a protocol MatrixError when they are missing or not the published ones.
QCoro::Task<void> importFromSecretStorage(std::shared_ptr<e2ee::ClientCrypto> client, SecretStorageKey key);
// Keeps the private key `name` (a secret storage name) that another own
// device shared, when it is the published key of its use; false otherwise.
bool keepSharedKey(e2ee::CryptoMachine *machine, const QString &name, const QByteArray &seed);
// Puts the held private keys into secret storage under `key`.
QCoro::Task<void> exportToSecretStorage(std::shared_ptr<e2ee::ClientCrypto> client, SecretStorageKey key);

// Signs another device of this user with the self-signing key; nothing
// happens without that key.
QCoro::Task<void> signOwnDevice(std::shared_ptr<e2ee::ClientCrypto> client, QString deviceId);
// Signs this user's master key with this device (its key was proved by an
// own device in a verification); `unused` keeps the shape of the other steps.
QCoro::Task<void> signMasterWithDevice(std::shared_ptr<e2ee::ClientCrypto> client, QString unused);
// Signs another user's master key with the user-signing key; nothing
// happens without that key or the other user's master key.
QCoro::Task<void> signUser(std::shared_ptr<e2ee::ClientCrypto> client, QString userId);

} // namespace ostrel::matrix::trust::cross_signing
