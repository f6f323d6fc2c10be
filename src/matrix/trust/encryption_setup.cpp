/*
 * Runs the steps that set up encryption for an account or recover it on another device. Setting up
 * makes a secret storage key, uploads new cross-signing keys, stores their seeds under that key,
 * then creates a key backup and stores its secret there too. Recovery goes the other way: the
 * user's text unlocks secret storage, which yields the cross-signing keys and then the backup key.
 */
#include "matrix/trust/encryption_setup.h"

#include "matrix/e2ee/client_crypto.h"
#include "matrix/trust/cross_signing.h"
#include "matrix/trust/key_backup.h"
#include "matrix/trust/secret_storage.h"

namespace ostrel::matrix::trust::encryption_setup {

QCoro::Task<EncryptionStatus> fetchStatus(std::shared_ptr<e2ee::ClientCrypto> client)
{
    co_await cross_signing::fetchOwnKeys(client);
    EncryptionStatus status;
    const QString userId = client->machine().userId();
    // Reads what fetchOwnKeys() has just brought in, so it has to follow that call.
    status.crossSigning = client->machine().identities().key(userId, masterUsage).has_value();
    const std::optional<SecretStorageKeyDescription> storage =
        co_await secret_storage::fetchDefaultKey(client->transport(), userId);
    status.secretStorage = storage.has_value();
    const std::optional<key_backup::BackupVersion> backup = co_await key_backup::fetchCurrent(client);
    status.keyBackup = backup.has_value();
    co_return status;
}

QCoro::Task<QString> setUp(std::shared_ptr<e2ee::ClientCrypto> client, PasswordPrompt prompt, SetupOptions options)
{
    // Built before the next line, which moves `client` away.
    AuthPrompt auth = passwordOnly(client->machine().userId(), std::move(prompt));
    co_return co_await setUp(std::move(client), auth, std::move(options));
}

QCoro::Task<QString> setUp(std::shared_ptr<e2ee::ClientCrypto> client, AuthPrompt prompt, SetupOptions options)
{
    // Asked before anything is created or uploaded, so a refusal here leaves the account's set-up
    // as it was.
    const EncryptionStatus status = co_await fetchStatus(client);
    if (status.any() && !options.replaceExisting)
        throw MatrixError::protocol(QStringLiteral("encryption is already set up for this account; "
                                                   "replacing it must be asked for"));
    const auto begin = [&options](SetupStep step) {
        if (options.onStep)
            options.onStep(step);
    };
    const QString userId = client->machine().userId();
    begin(SetupStep::SecurityKey);
    const NewSecretStorageKey storage = SecretStorageKeyDescription::create(options.passphrase);
    begin(SetupStep::CrossSigning);
    cross_signing::Keys keys = cross_signing::Keys::generate();
    // Comes before the export: exportToSecretStorage() takes its keys from heldKeys(), which gives
    // them only once they are kept in the machine and known there as published.
    co_await cross_signing::upload(client, std::move(keys), prompt);
    begin(SetupStep::SecretStorage);
    // Publishes the new storage key before the first secret is stored under it.
    co_await secret_storage::publish(client->transport(), userId, storage);
    co_await cross_signing::exportToSecretStorage(client, storage.key);
    begin(SetupStep::KeyBackup);
    const key_backup::BackupVersion backup = co_await key_backup::create(client);
    const std::optional<crypto::PkDecryption> backupKey = key_backup::heldKey(client->machine(), backup);
    const QByteArray backupSecret = key_backup::secretOf(*backupKey);
    co_await secret_storage::store(client->transport(), userId, secret_storage::backupKeyName, backupSecret, storage.key);
    // The recovery key is handed out only at the end; an exception in an earlier step means the
    // caller does not get it.
    co_return storage.recoveryKey;
}

QCoro::Task<int> recover(std::shared_ptr<e2ee::ClientCrypto> client, QString text)
{
    const QString userId = client->machine().userId();
    const SecretStorageKey key = co_await secret_storage::unlock(client->transport(), userId, text);
    // Runs before the backup is looked for, so the device is signed even when there is no backup.
    co_await cross_signing::importFromSecretStorage(client, key);
    const std::optional<key_backup::BackupVersion> backup = co_await key_backup::fetchCurrent(client);
    // No backup is not an error: the cross-signing keys are already imported, and the result is 0.
    if (!backup)
        co_return 0;
    const QByteArray secret = co_await secret_storage::read(client->transport(), userId, secret_storage::backupKeyName, key);
    crypto::PkDecryption backupKey = key_backup::keyFromSecret(secret);
    co_return co_await key_backup::restore(client, std::move(backupKey));
}

} // namespace ostrel::matrix::trust::encryption_setup
