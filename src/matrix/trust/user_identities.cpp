/*
 * Keeps cross-signing keys by user and usage and answers trust questions by following signatures
 * between them. Keys come from stored records or from query answers; the latter end in accept,
 * which drops the cached device verdicts and queues the key for collectChanges. A question about a
 * device climbs from its user's self-signing key to that user's master key and, for another user,
 * on to this user's user-signing and master keys.
 */
#include "matrix/trust/user_identities.h"

#include "matrix/e2ee/e2ee_log.h"
#include "matrix/e2ee/json_signing.h"

#include <QJsonDocument>

namespace ostrel::matrix::trust {

UserIdentities::UserIdentities(QString ownUserId, QString ownDeviceEd25519Key)
    : m_ownUserId(std::move(ownUserId))
    , m_ownDeviceKey(std::move(ownDeviceEd25519Key))
{
}

// Stored keys go straight into m_keys, without the master signature check and without being queued
// as changes, so collectChanges does not hand them back. Records that do not parse are skipped.
void UserIdentities::restore(const e2ee::CryptoRecords &records)
{
    for (const e2ee::StoredCrossSigningKey &stored : records.crossSigningKeys) {
        if (std::optional<CrossSigningKey> key = CrossSigningKey::parse(stored.json, stored.userId, stored.usage))
            m_keys[stored.userId].insert(stored.usage, *key);
    }
}

void UserIdentities::applyQueryResponse(const QJsonObject &response)
{
    // The master keys first: the others are checked against them.
    applyUsage(response, QStringLiteral("master_keys"), masterUsage);
    applyUsage(response, QStringLiteral("self_signing_keys"), selfSigningUsage);
    applyUsage(response, QStringLiteral("user_signing_keys"), userSigningUsage);
}

void UserIdentities::applyUsage(const QJsonObject &response, const QString &field, const QString &usage)
{
    // A missing field reads as an empty object and changes nothing. Users absent from the answer
    // keep the keys they had.
    const QJsonObject users = response.value(field).toObject();
    for (auto it = users.begin(); it != users.end(); ++it) {
        const std::optional<CrossSigningKey> key = CrossSigningKey::parse(it.value().toObject(), it.key(), usage);
        if (!key) {
            qCWarning(lcE2ee) << "refusing a malformed cross-signing key:" << it.key() << usage;
            continue;
        }
        if (usage != masterUsage) {
            // `this->` is needed because the local `key` hides the method. The master key found
            // may come from this answer or from an earlier one.
            const std::optional<CrossSigningKey> master = this->key(it.key(), masterUsage);
            if (!master || !master->signs(key->json)) {
                qCWarning(lcE2ee) << "refusing a cross-signing key its master key did not sign:" << it.key() << usage;
                continue;
            }
        }
        accept(*key);
    }
}

void UserIdentities::setHeldMasterKey(const QString &publicKey)
{
    m_heldMasterKey = publicKey;
    // The held key can decide whether the own master key counts, and every chain of trust ends
    // there, so earlier verdicts no longer hold.
    m_deviceVerdicts.clear();
}

void UserIdentities::accept(const CrossSigningKey &key)
{
    // Happens for each accepted key, even one that was already known, since the signatures in its
    // JSON may have changed.
    m_deviceVerdicts.clear();
    QHash<QString, CrossSigningKey> &ofUser = m_keys[key.userId];
    const auto known = ofUser.constFind(masterUsage);
    // A new master key voids the keys it had signed.
    if (key.usage == masterUsage && known != ofUser.cend() && known->publicKey != key.publicKey) {
        ofUser.clear();
        // Both usages get an entry with empty content, whether or not the user had such keys.
        // Replacements from the same answer are appended later, so the last entry for a usage is
        // the current one.
        m_changed.append(CrossSigningKey{key.userId, selfSigningUsage, {}, {}});
        m_changed.append(CrossSigningKey{key.userId, userSigningUsage, {}, {}});
    }
    ofUser.insert(key.usage, key);
    m_changed.append(key);
}

std::optional<CrossSigningKey> UserIdentities::key(const QString &userId, const QString &usage) const
{
    const auto user = m_keys.constFind(userId);
    if (user == m_keys.cend())
        return std::nullopt;
    const auto key = user->constFind(usage);
    return key == user->cend() ? std::nullopt : std::optional<CrossSigningKey>(*key);
}

bool UserIdentities::isOwnMasterTrusted(const VerifiedOwnDevices &verified) const
{
    const std::optional<CrossSigningKey> master = key(m_ownUserId, masterUsage);
    if (!master)
        return false;
    if (master->publicKey == m_heldMasterKey)
        return true;
    // Signatures by devices are named after the device: try each signer.
    QList<QString> signers = verified;
    // This device's own key is a signer too, so its signature counts even when `verified` is
    // empty.
    signers.prepend(m_ownDeviceKey);
    const QJsonObject ofUser = master->json.value(QStringLiteral("signatures")).toObject().value(m_ownUserId).toObject();
    for (auto it = ofUser.begin(); it != ofUser.end(); ++it) {
        const QString signer = it.key().section(QLatin1Char(':'), 1);
        // For "ed25519:ABC" the signer is "ABC". The master key's signature on itself is skipped,
        // as it says nothing about a device vouching for it.
        if (!it.key().startsWith(QLatin1String("ed25519:")) || signer == master->publicKey)
            continue;
        // A signature is tried with every key rather than matched by its name. With 2 verified
        // devices and 3 signatures that makes up to 9 checks.
        for (const QString &deviceKey : std::as_const(signers)) {
            if (e2ee::hasValidSignature(master->json, m_ownUserId, it.key(), deviceKey))
                return true;
        }
    }
    return false;
}

bool UserIdentities::isMasterTrusted(const QString &userId, const VerifiedOwnDevices &verified) const
{
    if (userId == m_ownUserId)
        return isOwnMasterTrusted(verified);
    const std::optional<CrossSigningKey> master = key(userId, masterUsage);
    const std::optional<CrossSigningKey> userSigning = key(m_ownUserId, userSigningUsage);
    // The user-signing key was checked against the own master key on arrival, but that master key
    // must itself be trusted. The lookups come first, so a missing key costs no signature check.
    return master && userSigning && isOwnMasterTrusted(verified) && userSigning->signs(master->json);
}

bool UserIdentities::isDeviceCrossSigned(const e2ee::DeviceKeys &device, const VerifiedOwnDevices &verified) const
{
    // The device's signatures and the verified devices decide too.
    const QString signatures =
        QString::fromUtf8(QJsonDocument(device.json.value(QStringLiteral("signatures")).toObject()).toJson(QJsonDocument::Compact));
    // A new signature or another list of verified devices gives a new entry, and old entries stay
    // until the cache is cleared. The list is joined in its given order, so the same devices in
    // another order are checked again.
    const QString key = device.userId + QLatin1Char('\n') + device.deviceId + QLatin1Char('\n') + signatures
        + QLatin1Char('\n') + verified.join(QLatin1Char(','));
    const auto known = m_deviceVerdicts.constFind(key);
    if (known != m_deviceVerdicts.cend())
        return *known;
    const bool verdict = checkDevice(device, verified);
    m_deviceVerdicts.insert(key, verdict);
    return verdict;
}

bool UserIdentities::checkDevice(const e2ee::DeviceKeys &device, const VerifiedOwnDevices &verified) const
{
    const std::optional<CrossSigningKey> selfSigning = key(device.userId, selfSigningUsage);
    return selfSigning && selfSigning->signs(device.json) && isMasterTrusted(device.userId, verified);
}

void UserIdentities::collectChanges(e2ee::CryptoRecords &out)
{
    // Entries go out in the order they were accepted, which keeps the empty ones ahead of their
    // replacements.
    for (const CrossSigningKey &key : std::as_const(m_changed))
        out.crossSigningKeys.append(e2ee::StoredCrossSigningKey{key.userId, key.usage, key.json});
    m_changed.clear();
}

} // namespace ostrel::matrix::trust
