#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace ostrel::session {

// One Session identity: a 32-byte seed, the Ed25519 pair made from it (it
// signs the requests that fetch the identity's messages), the X25519 pair
// made from the same seed (it opens the envelopes sent to the identity) and
// the Session ID, "05" followed by the X25519 public key in lower-case
// hexadecimal. The two pairs are unrelated: neither is derived from the other.
//
// The seed is shown to the user as a recovery phrase of 25 words from a fixed
// list of 1626: three words for each 4 bytes, then a checksum word.
class SessionKeypair
{
public:
    static constexpr qsizetype seedSize = 32;
    static constexpr qsizetype keySize = 32;
    static constexpr qsizetype signatureSize = 64;

    // A new identity from a seed of secure random bytes.
    static SessionKeypair generate();
    // Throws SessionError (InvalidArgument) when the seed is not 32 bytes.
    static SessionKeypair fromSeed(const QByteArray &seed);
    // fromSeed(mnemonicToSeed(phrase)).
    static SessionKeypair fromMnemonic(const QString &phrase);

    // The seed of a phrase of 24 data words, or of 25 whose last is their
    // checksum word. Case and white space between words do not matter.
    // Throws SessionError (InvalidArgument) for another number of words, a
    // word not in the list, or a checksum word that does not match (a
    // mistyped word would otherwise give another identity).
    static QByteArray mnemonicToSeed(const QString &phrase);
    // The words of a typed phrase as mnemonicToSeed reads them: lower case,
    // split at any white space.
    static QStringList phraseWords(const QString &phrase);
    // Whether `word` (lower case) is one of the list's words.
    static bool isPhraseWord(const QString &word);
    // The 25-word phrase of a seed, lower case, single spaces.
    static QString seedToMnemonic(const QByteArray &seed);

    // floor(length / 2) bytes, two hexadecimal digits each (a trailing odd
    // digit is ignored). Throws SessionError (Format) on a non-hex pair.
    static QByteArray hexToBytes(QStringView hex);
    // Two lower-case hexadecimal digits per byte.
    static QString bytesToHex(const QByteArray &bytes);

    const QByteArray &seed() const { return m_seed; }
    const QString &sessionId() const { return m_sessionId; }
    QString mnemonic() const { return seedToMnemonic(m_seed); }

    QByteArray x25519PublicKeyBytes() const { return m_x25519Public; }
    // The seed with the X25519 clamping applied.
    QByteArray x25519PrivateKeyBytes() const { return m_x25519Private; }
    QByteArray ed25519PublicKeyBytes() const { return m_ed25519Public; }

    // The 64-byte Ed25519 signature of `message`.
    QByteArray sign(const QByteArray &message) const;

private:
    SessionKeypair() = default;

    QByteArray m_seed;
    QByteArray m_ed25519Public;
    QByteArray m_ed25519Secret; // libsodium's form: seed then public key
    QByteArray m_x25519Private;
    QByteArray m_x25519Public;
    QString m_sessionId;
};

} // namespace ostrel::session
