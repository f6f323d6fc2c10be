#pragma once

#include "matrix/e2ee/crypto_records.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

namespace ostrel::matrix::e2ee {

// This user's private keys held by the device (the cross-signing keys and
// the key backup's key), by their secret-storage name. They reach the store
// only sealed with the pickle key (AES-256-CTR and HMAC-SHA-256 under keys
// derived from it and the name).
class PrivateKeys
{
public:
    // Keys whose seal does not open with `pickleKey` are left out.
    void restore(const CryptoRecords &records, const QByteArray &pickleKey);

    std::optional<QByteArray> get(const QString &name) const;
    void set(const QString &name, const QByteArray &key);

    void collectChanges(CryptoRecords &out, const QByteArray &pickleKey);

private:
    QHash<QString, QByteArray> m_keys;
    QSet<QString> m_changed;
};

} // namespace ostrel::matrix::e2ee
