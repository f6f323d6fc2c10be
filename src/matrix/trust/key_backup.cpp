/*
 * Creates, finds, fills and restores the server-side backup of room keys. The upload path looks up
 * the current version, checks that this device may use it, then sends encrypted batches until no
 * key is left; the restore path downloads everything, decrypts it key by key and hands the results
 * to the crypto machine. Both record in the machine which keys a version already holds, so
 * restored keys are not uploaded again. The client's active backup links the rounds: create,
 * restore and a successful lookup set it, and a refused upload clears it.
 */
#include "matrix/trust/key_backup.h"

#include "matrix/crypto/crypto_error.h"
#include "matrix/crypto/pk_encryption.h"
#include "matrix/e2ee/base64.h"
#include "matrix/e2ee/client_crypto.h"
#include "matrix/e2ee/e2ee_log.h"
#include "matrix/e2ee/json_signing.h"
#include "matrix/trust/cross_signing.h"
#include "matrix/trust/secret_storage.h"

#include <QJsonDocument>

namespace ostrel::matrix::trust::key_backup {

namespace {

using e2ee::ClientCrypto;
using e2ee::CryptoMachine;

// The most room keys put into one upload request. With 450 keys waiting, uploadNewKeys sends 200,
// 200 and 50.
constexpr qsizetype uploadBatchSize = 200;

ApiPath versionPath()
{
    return ApiPath::clientV3().lit(u"room_keys/version");
}

QUrlQuery versionQuery(const QString &version)
{
    QUrlQuery query;
    addQueryValue(query, QStringLiteral("version"), version);
    return query;
}

BackupVersion versionOf(const QJsonObject &json)
{
    // A missing algorithm reads as an empty string and is refused too, so no caller gets a version
    // whose public key belongs to another scheme.
    if (json.value(QStringLiteral("algorithm")).toString() != algorithm)
        throw MatrixError::protocol(QStringLiteral("the key backup uses an algorithm this client does not know"));
    const QJsonObject authData = json.value(QStringLiteral("auth_data")).toObject();
    return BackupVersion{json.value(QStringLiteral("version")).toString(),
                         authData.value(QStringLiteral("public_key")).toString(), authData};
}

QJsonObject encryptedSessionData(const crypto::PkEncryption &encryption, const QJsonObject &data)
{
    // The whole session data is encrypted as one compact JSON text, which importRooms parses back
    // after decryption. Only the public key is involved, so a device can upload without being able
    // to read the backup.
    const crypto::PkMessage message = encryption.encrypt(QJsonDocument(data).toJson(QJsonDocument::Compact));
    return {{QStringLiteral("ciphertext"), message.ciphertext},
            {QStringLiteral("mac"), message.mac},
            {QStringLiteral("ephemeral"), message.ephemeralKey}};
}

QJsonObject uploadBody(const crypto::PkEncryption &encryption, const QList<e2ee::BackupRoomKey> &keys)
{
    QJsonObject rooms;
    for (const e2ee::BackupRoomKey &key : keys) {
        // QJsonObject has value semantics: room and sessions are copies, which is why both are
        // inserted back below. For two keys of one room, the second pass reads the room with the
        // first session in it and adds its own; without the write-back the first would be lost. A
        // room not seen yet starts as an empty object.
        QJsonObject room = rooms.value(key.session.roomId).toObject();
        QJsonObject sessions = room.value(QStringLiteral("sessions")).toObject();
        sessions.insert(key.session.sessionId,
                        QJsonObject{{QStringLiteral("first_message_index"), qint64(key.firstMessageIndex)},
                                    {QStringLiteral("forwarded_count"), key.forwardedCount},
                                    {QStringLiteral("is_verified"), key.isVerified},
                                    {QStringLiteral("session_data"), encryptedSessionData(encryption, key.sessionData)}});
        room.insert(QStringLiteral("sessions"), sessions);
        rooms.insert(key.session.roomId, room);
    }
    return {{QStringLiteral("rooms"), rooms}};
}

// Adds to `taken` without resetting it, so the caller must start it at zero. Returns what the
// imported keys unlock, for marking them and for retrying events.
QList<e2ee::SessionUnlock> importRooms(CryptoMachine &machine, const crypto::PkDecryption &key, const QJsonObject &rooms,
                                       int &taken)
{
    QList<e2ee::SessionUnlock> unlocked;
    for (auto room = rooms.begin(); room != rooms.end(); ++room) {
        const QJsonObject sessions = room.value().toObject().value(QStringLiteral("sessions")).toObject();
        for (auto session = sessions.begin(); session != sessions.end(); ++session) {
            const QJsonObject data = session.value().toObject().value(QStringLiteral("session_data")).toObject();
            const crypto::PkMessage message{data.value(QStringLiteral("ciphertext")).toString(),
                                            data.value(QStringLiteral("mac")).toString(),
                                            data.value(QStringLiteral("ephemeral")).toString()};
            // The try block covers a single session, so one key that cannot be decrypted is logged
            // and skipped while the rest of the backup is still restored.
            try {
                const QJsonObject plain = QJsonDocument::fromJson(key.decrypt(message)).object();
                const e2ee::GroupSessionRef ref{room.key(), session.key()};
                // An import that gives nothing is neither counted nor returned, so restore does
                // not mark that key as backed up.
                if (std::optional<e2ee::SessionUnlock> unlock = machine.importBackedUpKey(ref, plain)) {
                    ++taken;
                    unlocked.append(*unlock);
                }
            } catch (const crypto::CryptoError &error) {
                qCWarning(lcE2ee) << "cannot decrypt a key of the backup:" << error.what();
            }
        }
    }
    return unlocked;
}

} // namespace

QCoro::Task<std::optional<BackupVersion>> fetchCurrent(std::shared_ptr<ClientCrypto> client)
{
    HttpRequest request = HttpRequest::get(versionPath());
    const HttpResponse answer = co_await client->transport().send(std::move(request));
    // 404 is the server's way of saying that there is no backup, so it is a normal result here and
    // must be tested before the general error check.
    if (answer.status == 404)
        co_return std::nullopt;
    if (answer.status < 200 || answer.status >= 300)
        throw httpErrorOf(answer);
    co_return versionOf(jsonAnswer(answer.body));
}

// Tries this device's signature first, then those of the user's verified devices, then the master
// key. A device's signature counts only together with its verification, and the master key's only
// while the machine trusts that key; a valid signature alone proves nothing about who made the
// version.
bool isTrusted(const CryptoMachine &machine, const BackupVersion &version)
{
    const QString &userId = machine.userId();
    if (e2ee::hasValidSignature(version.authData, userId, QStringLiteral("ed25519:") + machine.deviceId(),
                                machine.ed25519Key()))
        return true;
    for (const e2ee::DeviceKeys &device : machine.devices(userId)) {
        if (machine.isDeviceVerified(userId, device.deviceId)
            && e2ee::hasValidSignature(version.authData, userId, QStringLiteral("ed25519:") + device.deviceId,
                                       device.ed25519Key))
            return true;
    }
    const std::optional<CrossSigningKey> master = machine.identities().key(userId, masterUsage);
    return master && machine.isMasterKeyTrusted(userId) && master->signs(version.authData);
}

std::optional<crypto::PkDecryption> heldKey(const CryptoMachine &machine, const BackupVersion &version)
{
    const std::optional<QByteArray> secret = machine.privateKey(secret_storage::backupKeyName);
    if (!secret)
        return std::nullopt;
    crypto::PkDecryption key = crypto::PkDecryption::fromSecretKey(*secret);
    // The held key may belong to an earlier version. Comparing public keys keeps it from being
    // used for a backup it cannot open.
    if (key.publicKey() != version.publicKey)
        return std::nullopt;
    return key;
}

crypto::PkDecryption keyFromSecret(const QByteArray &secret)
{
    const std::optional<QByteArray> bytes = e2ee::decodeBase64(QString::fromUtf8(secret));
    // A Curve25519 private key has exactly 32 bytes, so text that decodes to 31 or 33 is refused
    // before it is used as a key.
    if (!bytes || bytes->size() != 32)
        throw MatrixError::protocol(QStringLiteral("the key backup's key in secret storage is malformed"));
    return crypto::PkDecryption::fromSecretKey(*bytes);
}

// The inverse of keyFromSecret: the text that goes into secret storage.
QByteArray secretOf(const crypto::PkDecryption &key)
{
    return e2ee::unpaddedBase64(key.secretKey()).toUtf8();
}

QCoro::Task<BackupVersion> create(std::shared_ptr<ClientCrypto> client)
{
    CryptoMachine &machine = client->machine();
    const crypto::PkDecryption key;
    QJsonObject authData = machine.signWithDevice(QJsonObject{{QStringLiteral("public_key"), key.publicKey()}});
    // The master key's signature is added to auth data the device has already signed, so both
    // stand side by side. Without held cross-signing keys the version carries the device's
    // signature alone.
    if (const std::optional<cross_signing::Keys> held = cross_signing::heldKeys(machine)) {
        const QString signature = held->master.sign(e2ee::signingPayload(authData));
        authData = e2ee::withSignature(authData, machine.userId(), QStringLiteral("ed25519:") + held->master.publicKey(),
                                       signature);
    }
    const QJsonObject body{{QStringLiteral("algorithm"), algorithm}, {QStringLiteral("auth_data"), authData}};
    HttpRequest request = HttpRequest::post(versionPath(), body);
    const QJsonObject answer = co_await client->transport().sendJson(std::move(request));
    const BackupVersion version{answer.value(QStringLiteral("version")).toString(), key.publicKey(), authData};
    // Kept only once the server has accepted the version: if the request throws, the key held
    // before and the active backup stay as they were.
    client->machine().keepPrivateKey(secret_storage::backupKeyName, key.secretKey());
    client->setActiveBackup(version);
    co_return version;
}

QCoro::Task<void> uploadNewKeys(std::shared_ptr<ClientCrypto> client)
{
    // Uploading needs only the backup's public key, from a version whose
    // key this device holds or whose signatures it trusts.
    if (client->takeBackupLookup()) {
        const std::optional<BackupVersion> current = co_await fetchCurrent(client);
        // Either condition is enough. Without one of them the room keys would be encrypted to a
        // public key that anyone with access to the account's server data could have put there.
        if (!current || !(heldKey(client->machine(), *current) || isTrusted(client->machine(), *current)))
            co_return;
        client->setActiveBackup(*current);
    }
    if (!client->activeBackup())
        co_return;
    // A copy, since the client's active backup can change while this coroutine waits for the
    // server. Every batch of this run goes to the same version and is encrypted with its key.
    const BackupVersion version = *client->activeBackup();
    const crypto::PkEncryption encryption(version.publicKey);
    for (;;) {
        const QList<e2ee::BackupRoomKey> keys = client->machine().roomKeysToBackUp(version.version, uploadBatchSize);
        if (keys.isEmpty())
            co_return;
        HttpRequest request = HttpRequest::put(ApiPath::clientV3().lit(u"room_keys/keys"), uploadBody(encryption, keys));
        request.query = versionQuery(version.version);
        const HttpResponse answer = co_await client->transport().send(std::move(request));
        // Any status outside 200 to 299 ends the run. The batch is not marked, so its keys remain
        // due for upload.
        if (answer.status < 200 || answer.status >= 300) {
            // Another device made a new version: look again next round.
            client->setActiveBackup(std::nullopt);
            throw httpErrorOf(answer);
        }
        QList<e2ee::GroupSessionRef> sent;
        for (const e2ee::BackupRoomKey &key : keys)
            sent.append(key.session);
        // Marked only after the server took the batch. This is also what moves the loop on, since
        // the next roomKeysToBackUp call must leave these keys out.
        client->machine().markBackedUp(version.version, sent);
    }
}

QCoro::Task<int> restore(std::shared_ptr<ClientCrypto> client, crypto::PkDecryption key)
{
    const std::optional<BackupVersion> version = co_await fetchCurrent(client);
    if (!version)
        throw MatrixError::protocol(QStringLiteral("this account has no key backup"));
    // Checked before anything is stored, so a wrong key throws without replacing the backup key
    // this device holds.
    if (key.publicKey() != version->publicKey)
        throw MatrixError::protocol(QStringLiteral("the key does not belong to the current key backup"));
    HttpRequest request = HttpRequest::get(ApiPath::clientV3().lit(u"room_keys/keys"), versionQuery(version->version));
    const QJsonObject answer = co_await client->transport().sendJson(std::move(request));
    CryptoMachine &machine = client->machine();
    // Comes after the download, so a failed request leaves the held key unchanged as well.
    machine.keepPrivateKey(secret_storage::backupKeyName, key.secretKey());
    int taken = 0;
    const QList<e2ee::SessionUnlock> unlocked =
        importRooms(machine, key, answer.value(QStringLiteral("rooms")).toObject(), taken);
    QList<e2ee::GroupSessionRef> restored;
    for (const e2ee::SessionUnlock &unlock : unlocked)
        restored.append(unlock.session);
    // These keys came from this very version, so marking them spares uploadNewKeys from sending
    // them back.
    machine.markBackedUp(version->version, restored);
    client->setActiveBackup(*version);
    // Runs after the import, because the waiting events can be decrypted only once the machine has
    // their keys.
    client->retryDecryption(unlocked);
    co_return taken;
}

} // namespace ostrel::matrix::trust::key_backup
