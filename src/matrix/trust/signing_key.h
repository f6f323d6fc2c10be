#pragma once

#include <QByteArray>
#include <QString>

namespace ostrel::matrix::trust {

// An Ed25519 key pair held by this client (a cross-signing key): the 32-byte
// seed is the private key, as secret storage keeps it.
class SigningKey
{
public:
    static constexpr int seedSize = 32;

    // A fresh key from the system's random source.
    static SigningKey generate();
    // Throws a protocol MatrixError unless `seed` has 32 bytes.
    static SigningKey fromSeed(const QByteArray &seed);

    const QByteArray &seed() const { return m_seed; }
    // Unpadded base64, as Matrix writes keys.
    const QString &publicKey() const { return m_publicKey; }
    // The unpadded base64 signature of `message`.
    QString sign(const QByteArray &message) const;

private:
    SigningKey(QByteArray seed, QString publicKey);

    QByteArray m_seed;
    QString m_publicKey;
};

} // namespace ostrel::matrix::trust
