/*
 * Converts a secret storage key to the text a user can write down, and back. encode puts a prefix
 * before the key and a parity byte after it, then writes the bytes in base 58; decode undoes this
 * and checks length, prefix and parity in turn before it returns the key. Bad input throws a
 * protocol MatrixError.
 */
#include "matrix/secrets/recovery_key.h"

#include "matrix/errors/matrix_error.h"

#include <QList>
#include <QRegularExpression>
#include <QStringList>

#include <cstring>

namespace ostrel::matrix::secrets {

namespace {

constexpr char alphabet[] = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";
constexpr quint8 prefix[] = {0x8B, 0x01};
constexpr int encodedSize = 2 + RecoveryKey::keySize + 1;

// XORs all bytes together. Appending the result to the same bytes makes the XOR of the whole zero,
// which is what decode tests.
quint8 parityOf(const QByteArray &bytes)
{
    quint8 parity = 0;
    for (char byte : bytes)
        parity ^= quint8(byte);
    return parity;
}

QString base58(const QByteArray &bytes)
{
    QList<int> digits; // base 58, least significant first
    for (char byte : bytes) {
        int carry = quint8(byte);
        // Multiplies the number so far by 256 and adds the new byte. For the bytes 1, 0 the digits
        // go from [1] to [24, 4], which is written "5R".
        for (int &digit : digits) {
            carry += digit * 256;
            digit = carry % 58;
            carry /= 58;
        }
        for (; carry > 0; carry /= 58)
            digits.append(carry % 58);
    }
    QString text;
    // Leading zero bytes add nothing to the number, so each is written as a "1" to keep the length
    // recoverable.
    for (qsizetype i = 0; i < bytes.size() && bytes.at(i) == '\0'; ++i)
        text.append(QLatin1Char(alphabet[0]));
    for (auto it = digits.rbegin(); it != digits.rend(); ++it)
        text.append(QLatin1Char(alphabet[*it]));
    return text;
}

QByteArray fromBase58(const QString &text)
{
    QList<int> bytes; // base 256, least significant first
    for (QChar c : text) {
        const char *found = c.unicode() < 128 ? std::strchr(alphabet, char(c.unicode())) : nullptr;
        // strchr also matches the terminating zero of the alphabet, so a null character has to be
        // refused separately.
        if (!found || c.unicode() == 0)
            throw MatrixError::protocol(QStringLiteral("the recovery key holds a character it cannot: %1").arg(c));
        int carry = int(found - alphabet);
        // The reverse step, times 58 plus the new digit: "5R" has the digits 4 and 24, and 4 * 58
        // + 24 = 256 gives the bytes 1, 0.
        for (int &byte : bytes) {
            carry += byte * 58;
            byte = carry & 0xFF;
            carry >>= 8;
        }
        for (; carry > 0; carry >>= 8)
            bytes.append(carry & 0xFF);
    }
    QByteArray result;
    for (qsizetype i = 0; i < text.size() && text.at(i) == QLatin1Char(alphabet[0]); ++i)
        result.append('\0');
    for (auto it = bytes.rbegin(); it != bytes.rend(); ++it)
        result.append(char(*it));
    return result;
}

} // namespace

QString RecoveryKey::encode(const QByteArray &key)
{
    if (key.size() != keySize)
        throw MatrixError::protocol(QStringLiteral("a secret storage key has 32 bytes"));
    QByteArray bytes = QByteArray(reinterpret_cast<const char *>(prefix), 2) + key;
    bytes.append(char(parityOf(bytes)));
    const QString text = base58(bytes);
    QStringList groups;
    // Groups of four make the text easier to copy; decode drops the spaces again.
    for (qsizetype i = 0; i < text.size(); i += 4)
        groups.append(text.mid(i, 4));
    return groups.join(QLatin1Char(' '));
}

QByteArray RecoveryKey::decode(const QString &text)
{
    QString compact = text;
    compact.remove(QRegularExpression(QStringLiteral("\\s")));
    const QByteArray bytes = fromBase58(compact);
    // This check must come before the prefix is read, since shorter input may not have two bytes.
    if (bytes.size() != encodedSize)
        throw MatrixError::protocol(QStringLiteral("the recovery key has the wrong length"));
    if (quint8(bytes.at(0)) != prefix[0] || quint8(bytes.at(1)) != prefix[1])
        throw MatrixError::protocol(QStringLiteral("this is not a recovery key (wrong prefix)"));
    if (parityOf(bytes) != 0)
        throw MatrixError::protocol(QStringLiteral("the recovery key is mistyped (its parity does not match)"));
    return bytes.mid(2, keySize);
}

} // namespace ostrel::matrix::secrets
