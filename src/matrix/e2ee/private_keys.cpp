/*
 * Holds named private keys unencrypted in memory and encrypts them with the pickle key only on the
 * way to storage. restore opens the stored records, set replaces a key and marks its name, and
 * collectChanges seals the marked keys. The sealed form is compact JSON holding the iv, ciphertext
 * and mac.
 */
#include "matrix/e2ee/private_keys.h"

#include "matrix/e2ee/e2ee_log.h"
#include "matrix/errors/matrix_error.h"
#include "matrix/secrets/secret_storage_crypto.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace ostrel::matrix::e2ee {

namespace {

using secrets::secret_storage::EncryptedSecret;

// The name goes into the encryption, so unseal must be given the same name and pickle key.
QString seal(const QByteArray &key, const QString &name, const QByteArray &pickleKey)
{
    const EncryptedSecret sealed = secrets::secret_storage::encrypt(key, name, pickleKey);
    const QJsonObject json{{QStringLiteral("iv"), sealed.iv},
                           {QStringLiteral("ciphertext"), sealed.ciphertext},
                           {QStringLiteral("mac"), sealed.mac}};
    return QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
}

QByteArray unseal(const QString &sealed, const QString &name, const QByteArray &pickleKey)
{
    // Text that is not a JSON object yields three empty strings, which are passed on to decrypt.
    const QJsonObject json = QJsonDocument::fromJson(sealed.toUtf8()).object();
    const EncryptedSecret secret{json.value(QStringLiteral("iv")).toString(),
                                 json.value(QStringLiteral("ciphertext")).toString(),
                                 json.value(QStringLiteral("mac")).toString()};
    return secrets::secret_storage::decrypt(secret, name, pickleKey);
}

} // namespace

void PrivateKeys::restore(const CryptoRecords &records, const QByteArray &pickleKey)
{
    for (const StoredPrivateKey &stored : records.privateKeys) {
        // Caught per key, so that one unreadable record does not stop the others from loading. The
        // key is then absent from get, and its stored record is not marked for rewriting.
        try {
            m_keys.insert(stored.name, unseal(stored.sealed, stored.name, pickleKey));
        } catch (const MatrixError &error) {
            qCWarning(lcE2ee) << "cannot open the stored private key" << stored.name << ":" << error.message();
        }
    }
}

std::optional<QByteArray> PrivateKeys::get(const QString &name) const
{
    const auto key = m_keys.constFind(name);
    // Tells a missing key apart from one stored with empty bytes.
    return key == m_keys.cend() ? std::nullopt : std::optional<QByteArray>(*key);
}

void PrivateKeys::set(const QString &name, const QByteArray &key)
{
    m_keys.insert(name, key);
    m_changed.insert(name);
}

void PrivateKeys::collectChanges(CryptoRecords &out, const QByteArray &pickleKey)
{
    // A key set several times since the last call is sealed once, with its latest value.
    for (const QString &name : std::as_const(m_changed))
        out.privateKeys.append(StoredPrivateKey{name, seal(m_keys.value(name), name, pickleKey)});
    m_changed.clear();
}

} // namespace ostrel::matrix::e2ee
