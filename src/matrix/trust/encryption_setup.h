#pragma once

#include "matrix/trust/interactive_auth.h"

#include <QString>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace ostrel::matrix::e2ee {
class ClientCrypto;
}

// Setting up and recovering this user's encryption identity: cross-signing,
// secret storage and the key backup together.
namespace ostrel::matrix::trust::encryption_setup {

// What the account has on the server, fetched (never taken from a cache).
struct EncryptionStatus
{
    bool crossSigning = false;
    bool secretStorage = false;
    bool keyBackup = false;

    bool any() const { return crossSigning || secretStorage || keyBackup; }
};

QCoro::Task<EncryptionStatus> fetchStatus(std::shared_ptr<e2ee::ClientCrypto> client);

// The parts of a set-up, in the order they run.
enum class SetupStep {
    SecurityKey,   // the new secret storage key is made
    CrossSigning,  // new cross-signing keys are uploaded
    SecretStorage, // the storage key is published, the cross-signing keys stored
    KeyBackup,     // the new key backup is made and its key stored
};

struct SetupOptions
{
    // The storage key is derived from it when given, else random.
    std::optional<QString> passphrase;
    // Whether existing cross-signing, secret storage or key backup may be
    // replaced (their old keys and history are then lost).
    bool replaceExisting = false;
    // Told as each step begins.
    std::function<void(SetupStep)> onStep;
};

// Fetches what exists first, and refuses (protocol MatrixError) to replace it
// unless `options` asks for that. Then makes a secret storage key, new
// cross-signing keys (uploaded with the authentication `prompt` gives: the
// password, or a stage completed elsewhere; the storage key is published
// only after them, to hold them) and a new key backup with its key. A refused
// or cancelled password leaves everything as it was. Returns the recovery key.
QCoro::Task<QString> setUp(std::shared_ptr<e2ee::ClientCrypto> client, AuthPrompt prompt, SetupOptions options);
QCoro::Task<QString> setUp(std::shared_ptr<e2ee::ClientCrypto> client, PasswordPrompt prompt, SetupOptions options);

// Opens secret storage with `text` (recovery key or passphrase), takes the
// cross-signing keys (this device is then signed) and, when there is one, the
// backup key, restoring the backup. Returns how many room keys it restored.
// A wrong key throws a protocol MatrixError saying so, and changes nothing.
QCoro::Task<int> recover(std::shared_ptr<e2ee::ClientCrypto> client, QString text);

} // namespace ostrel::matrix::trust::encryption_setup
