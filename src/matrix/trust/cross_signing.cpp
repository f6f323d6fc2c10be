/*
 * Creates, publishes, stores and uses the private cross-signing keys of one user. The machine is
 * the shared state: fetchOwnKeys() brings the published public keys into it, and a kept seed
 * counts as held only while it matches them. upload() and importFromSecretStorage() put seeds into
 * the machine, sign this device and fetch the keys again so that the machine sees the new
 * signatures. The signing functions sign a key object, with a held key or with the device's own,
 * and send it through uploadSignatures().
 */
#include "matrix/trust/cross_signing.h"

#include "matrix/e2ee/base64.h"
#include "matrix/e2ee/client_crypto.h"
#include "matrix/e2ee/e2ee_log.h"
#include "matrix/e2ee/json_signing.h"
#include "matrix/e2ee/keys_requests.h"
#include "matrix/trust/secret_storage.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace ostrel::matrix::trust::cross_signing {

namespace {

using e2ee::ClientCrypto;
using e2ee::CryptoMachine;

// What a signature upload carries: the signed object with only the new
// signature, never signatures others made.
QJsonObject signedBy(QJsonObject object, const QString &userId, const SigningKey &key)
{
    // Matrix signatures do not cover `unsigned`, so it goes before the payload is made. The
    // signature is then added to the same stripped object that was signed.
    object.remove(QStringLiteral("signatures"));
    object.remove(QStringLiteral("unsigned"));
    const QString signature = key.sign(e2ee::signingPayload(object));
    return e2ee::withSignature(object, userId, QStringLiteral("ed25519:") + key.publicKey(), signature);
}

// Gives the seed kept under `name` as a signing key, but only if its public half equals the
// published key of `usage`. When the keys have been replaced from another device, the old seed may
// still be here; it then gives nothing, instead of signatures that do not fit the published key.
std::optional<SigningKey> heldKey(const CryptoMachine &machine, const QString &name, const QString &usage)
{
    const std::optional<QByteArray> seed = machine.privateKey(name);
    const std::optional<CrossSigningKey> published = machine.identities().key(machine.userId(), usage);
    if (!seed || !published)
        return std::nullopt;
    SigningKey key = SigningKey::fromSeed(*seed);
    if (key.publicKey() != published->publicKey)
        return std::nullopt;
    return key;
}

// POST /keys/signatures/upload; a signature the server refuses fails it.
QCoro::Task<void> uploadSignatures(HttpTransport &transport, QJsonObject body)
{
    HttpRequest request = HttpRequest::post(ApiPath::clientV3().lit(u"keys/signatures/upload"), body);
    const QJsonObject answer = co_await transport.sendJson(std::move(request));
    // A 2xx answer can still list refused signatures here, so the status check in sendJson() is
    // not enough.
    const QJsonObject failures = answer.value(QStringLiteral("failures")).toObject();
    if (!failures.isEmpty())
        throw MatrixError::protocol(QStringLiteral("the server refused a signature: %1")
                                        .arg(QString::fromUtf8(QJsonDocument(failures).toJson(QJsonDocument::Compact))));
}

// Compares with the identities the machine holds, so fetchOwnKeys() has to run first. One missing
// or different key fails the whole set.
bool arePublished(const CryptoMachine &machine, const Keys &keys)
{
    const auto published = [&](const QString &usage, const SigningKey &key) {
        const std::optional<CrossSigningKey> known = machine.identities().key(machine.userId(), usage);
        return known && known->publicKey == key.publicKey();
    };
    return published(masterUsage, keys.master) && published(selfSigningUsage, keys.selfSigning)
        && published(userSigningUsage, keys.userSigning);
}

// Stores the seeds under the names that heldKey() looks up later. It checks nothing: callers keep
// only keys that the server has just accepted or that arePublished() has confirmed.
void keep(CryptoMachine &machine, const Keys &keys)
{
    machine.keepPrivateKey(secret_storage::masterKeyName, keys.master.seed());
    machine.keepPrivateKey(secret_storage::selfSigningKeyName, keys.selfSigning.seed());
    machine.keepPrivateKey(secret_storage::userSigningKeyName, keys.userSigning.seed());
}

// Reverses the encoding of exportToSecretStorage(): base64 text back to the raw seed. The size is
// checked here so that fromSeed() gets only seeds of the right length.
QByteArray seedOfSecret(const QByteArray &secret)
{
    const std::optional<QByteArray> seed = e2ee::decodeBase64(QString::fromUtf8(secret));
    if (!seed || seed->size() != SigningKey::seedSize)
        throw MatrixError::protocol(QStringLiteral("a cross-signing key in secret storage is malformed"));
    return *seed;
}

} // namespace

Keys Keys::generate()
{
    // The three keys are independent of each other; only the master key's signatures, made in
    // upload(), tie the other two to it.
    return Keys{SigningKey::generate(), SigningKey::generate(), SigningKey::generate()};
}

QCoro::Task<void> fetchOwnKeys(std::shared_ptr<ClientCrypto> client)
{
    const QString userId = client->machine().userId();
    // An empty device list asks for all devices of the user. The answer to the same query carries
    // the user's cross-signing keys too.
    const QJsonObject body{{QStringLiteral("device_keys"), QJsonObject{{userId, QJsonArray()}}}};
    const QJsonObject answer = co_await e2ee::keys_requests::query(client->transport(), body);
    client->machine().receiveKeysQueryResponse(answer);
}

std::optional<Keys> heldKeys(const CryptoMachine &machine)
{
    std::optional<SigningKey> master = heldKey(machine, secret_storage::masterKeyName, masterUsage);
    std::optional<SigningKey> selfSigning = heldKey(machine, secret_storage::selfSigningKeyName, selfSigningUsage);
    std::optional<SigningKey> userSigning = heldKey(machine, secret_storage::userSigningKeyName, userSigningUsage);
    // All or nothing: a caller such as exportToSecretStorage() never gets a partial set.
    if (!master || !selfSigning || !userSigning)
        return std::nullopt;
    return Keys{*master, *selfSigning, *userSigning};
}

QCoro::Task<void> upload(std::shared_ptr<ClientCrypto> client, Keys keys, AuthPrompt prompt)
{
    CryptoMachine &machine = client->machine();
    const QString userId = machine.userId();
    // The master key is sent without a signature, while it signs the other two; that signature is
    // what links them to it.
    const QJsonObject master = CrossSigningKey::make(userId, masterUsage, keys.master.publicKey()).json;
    const QJsonObject selfSigning =
        signedBy(CrossSigningKey::make(userId, selfSigningUsage, keys.selfSigning.publicKey()).json, userId, keys.master);
    const QJsonObject userSigning =
        signedBy(CrossSigningKey::make(userId, userSigningUsage, keys.userSigning.publicKey()).json, userId, keys.master);
    const QJsonObject body{{QStringLiteral("master_key"), master},
                           {QStringLiteral("self_signing_key"), selfSigning},
                           {QStringLiteral("user_signing_key"), userSigning}};
    const ApiPath path = ApiPath::clientV3().lit(u"keys/device_signing/upload");
    co_await sendWithAuth(client->transport(), QByteArrayLiteral("POST"), path, body, prompt);
    // Comes after the server has taken the public keys: an exception from the request above leaves
    // the function before this line, and the seeds kept earlier stay in place.
    keep(machine, keys);
    const QJsonObject ownDevice = signedBy(machine.ownDeviceKeys(), userId, keys.selfSigning);
    const QJsonObject masterByDevice = machine.signWithDevice(master);
    // The self-signing key vouches for the device, and the device vouches for the master key.
    // Under the user ID, a device is named by its device ID and the master key by its bare public
    // key, without the "ed25519:" prefix.
    const QJsonObject signatures{{userId, QJsonObject{{machine.deviceId(), ownDevice},
                                                      {keys.master.publicKey(), masterByDevice}}}};
    co_await uploadSignatures(client->transport(), signatures);
    // Until the machine has the published keys from this answer, heldKey() may still compare the
    // new seeds with the previous ones and find nothing.
    co_await fetchOwnKeys(client);
}

QCoro::Task<void> importFromSecretStorage(std::shared_ptr<ClientCrypto> client, SecretStorageKey key)
{
    const QString userId = client->machine().userId();
    // Has to come first, because arePublished() below compares with the identities that this
    // brings into the machine.
    co_await fetchOwnKeys(client);
    const QByteArray master = co_await secret_storage::read(client->transport(), userId, secret_storage::masterKeyName, key);
    const QByteArray selfSigning =
        co_await secret_storage::read(client->transport(), userId, secret_storage::selfSigningKeyName, key);
    const QByteArray userSigning =
        co_await secret_storage::read(client->transport(), userId, secret_storage::userSigningKeyName, key);
    // All three secrets are read, decoded and compared before any is kept, so a failure up to the
    // check below leaves the machine's seeds as they were.
    const Keys keys{SigningKey::fromSeed(seedOfSecret(master)), SigningKey::fromSeed(seedOfSecret(selfSigning)),
                    SigningKey::fromSeed(seedOfSecret(userSigning))};
    CryptoMachine &machine = client->machine();
    if (!arePublished(machine, keys))
        throw MatrixError::protocol(QStringLiteral("the cross-signing keys in secret storage are not the published ones"));
    keep(machine, keys);
    // Only the device is signed here; unlike upload(), this step does not sign the master key with
    // the device.
    const QJsonObject ownDevice = signedBy(machine.ownDeviceKeys(), userId, keys.selfSigning);
    const QJsonObject signatures{{userId, QJsonObject{{machine.deviceId(), ownDevice}}}};
    co_await uploadSignatures(client->transport(), signatures);
    co_await fetchOwnKeys(client);
}

bool keepSharedKey(CryptoMachine *machine, const QString &name, const QByteArray &seed)
{
    const QHash<QString, QString> usages{{secret_storage::masterKeyName, masterUsage},
                                         {secret_storage::selfSigningKeyName, selfSigningUsage},
                                         {secret_storage::userSigningKeyName, userSigningUsage}};
    const std::optional<CrossSigningKey> published = machine->identities().key(machine->userId(), usages.value(name));
    // The size test stands before fromSeed(), which therefore runs only on a seed of the right
    // length. The comparison uses the keys the machine already knows, as nothing is fetched here.
    // Keys come one at a time, so heldKeys() gives nothing until all three are kept.
    if (!published || seed.size() != SigningKey::seedSize || SigningKey::fromSeed(seed).publicKey() != published->publicKey)
        return false;
    machine->keepPrivateKey(name, seed);
    return true;
}

QCoro::Task<void> exportToSecretStorage(std::shared_ptr<ClientCrypto> client, SecretStorageKey key)
{
    // Going through heldKeys() keeps seeds that no longer match the published keys out of secret
    // storage.
    const std::optional<Keys> keys = heldKeys(client->machine());
    if (!keys)
        throw MatrixError::protocol(QStringLiteral("this device holds no cross-signing keys"));
    const QString userId = client->machine().userId();
    // The members are references: the keys live in `keys`, a local of this coroutine, and so stay
    // valid across each co_await in the loop.
    const struct
    {
        const QString &name;
        const SigningKey &key;
    } secrets[] = {{secret_storage::masterKeyName, keys->master},
                   {secret_storage::selfSigningKeyName, keys->selfSigning},
                   {secret_storage::userSigningKeyName, keys->userSigning}};
    for (const auto &secret : secrets) {
        const QByteArray text = e2ee::unpaddedBase64(secret.key.seed()).toUtf8();
        // Secrets are stored one after another, so an exception midway leaves the earlier ones in
        // secret storage.
        co_await secret_storage::store(client->transport(), userId, secret.name, text, key);
    }
}

QCoro::Task<void> signOwnDevice(std::shared_ptr<ClientCrypto> client, QString deviceId)
{
    CryptoMachine &machine = client->machine();
    const std::optional<SigningKey> selfSigning =
        heldKey(machine, secret_storage::selfSigningKeyName, selfSigningUsage);
    const QString userId = machine.userId();
    for (const e2ee::DeviceKeys &device : machine.devices(userId)) {
        // Without a held self-signing key every device is skipped, and an unknown device ID
        // matches none; both end without a request or an error.
        if (device.deviceId != deviceId || !selfSigning)
            continue;
        const QJsonObject signatures{{userId, QJsonObject{{deviceId, signedBy(device.json, userId, *selfSigning)}}}};
        co_await uploadSignatures(client->transport(), signatures);
        co_await fetchOwnKeys(client);
        co_return;
    }
}

QCoro::Task<void> signMasterWithDevice(std::shared_ptr<ClientCrypto> client, QString)
{
    CryptoMachine &machine = client->machine();
    const std::optional<CrossSigningKey> master = machine.identities().key(machine.userId(), masterUsage);
    if (!master)
        co_return;
    // The published object carries the signatures made so far. They are removed so that only the
    // device's own signature goes up.
    QJsonObject unsignedMaster = master->json;
    unsignedMaster.remove(QStringLiteral("signatures"));
    const QJsonObject signatures{{machine.userId(), QJsonObject{{master->publicKey, machine.signWithDevice(unsignedMaster)}}}};
    co_await uploadSignatures(client->transport(), signatures);
    co_await fetchOwnKeys(client);
}

QCoro::Task<void> signUser(std::shared_ptr<ClientCrypto> client, QString userId)
{
    CryptoMachine &machine = client->machine();
    const std::optional<SigningKey> userSigning =
        heldKey(machine, secret_storage::userSigningKeyName, userSigningUsage);
    const std::optional<CrossSigningKey> master = machine.identities().key(userId, masterUsage);
    if (!userSigning || !master)
        co_return;
    const QJsonObject signedMaster = signedBy(master->json, machine.userId(), *userSigning);
    // The outer ID is the owner of the signed key, not the signer. When @a:x signs @b:x, the entry
    // stands under "@b:x" and the signature inside the object under "@a:x".
    const QJsonObject signatures{{userId, QJsonObject{{master->publicKey, signedMaster}}}};
    co_await uploadSignatures(client->transport(), signatures);
    machine.trackUsers({userId});
    // fetchOwnKeys() asks only for this user's keys, so the other user is queried here to bring
    // the new signature into the machine.
    const QJsonObject body{{QStringLiteral("device_keys"), QJsonObject{{userId, QJsonArray()}}}};
    const QJsonObject answer = co_await e2ee::keys_requests::query(client->transport(), body);
    machine.receiveKeysQueryResponse(answer);
}

} // namespace ostrel::matrix::trust::cross_signing
