/*
 * Turns a 32-byte seed into signing and key-agreement keys, and converts that seed to and from a
 * phrase of words. Each way of making an identity ends in fromSeed(), which fills all the fields,
 * so no half-built pair gets out. The phrase code treats each 4 bytes as a little-endian number
 * and writes it as three word positions, the second and third shifted by the word before. Both
 * directions share one word list, loaded on first use, and one checksum rule, so a change to
 * either must keep them exact inverses.
 */
#include "features/session/data/session_keypair.h"

#include "features/session/data/crypto_bytes.h"
#include "features/session/data/session_error.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QStringList>

#include <sodium.h>

#include <array>
#include <optional>
#include <stdexcept>

namespace ostrel::session {

namespace {

using crypto_bytes::in;
using crypto_bytes::out;

// Three words give 1626^3 = 4298942376 combinations, just above the 2^32 values of 4 bytes. The
// 64-bit type keeps the products in the phrase arithmetic from overflowing.
constexpr quint64 wordCount = 1626;
constexpr int dataWords = 24;
constexpr auto wordListPath = ":/qt/qml/Ostrel/features/session/assets/mnemonic-english.txt";

struct WordList
{
    QStringList words;
    QHash<QString, int> numbers; // first position of each word
};

const WordList &wordList()
{
    // Loaded once, on the first call. If loading throws, the static stays uninitialised and the
    // next call tries again.
    static const WordList list = [] {
        QFile file(QString::fromLatin1(wordListPath));
        if (!file.open(QIODevice::ReadOnly))
            throw std::logic_error("the recovery-phrase word list is missing");
        WordList loaded;
        loaded.words = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (quint64(loaded.words.size()) != wordCount)
            throw std::logic_error("the recovery-phrase word list does not hold 1626 words");
        // Running backwards lets the lowest position overwrite later ones, should a word occur
        // twice.
        for (int i = int(loaded.words.size()) - 1; i >= 0; --i)
            loaded.numbers[loaded.words[i]] = i;
        return loaded;
    }();
    return list;
}

// CRC-32 as zlib computes it (reflected polynomial 0xEDB88320).
quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : data) {
        crc ^= quint8(c);
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

// The data word whose position the CRC-32 of the words' first three letters
// names, as the checksum word.
QString checksumWord(const QStringList &words)
{
    QByteArray prefixes;
    for (const QString &word : words)
        prefixes += word.left(3).toLatin1();
    // The remainder picks one of the given words, so the list must not be empty: zero words would
    // divide by zero.
    return words[int(crc32(prefixes) % quint32(words.size()))];
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

} // namespace

SessionKeypair SessionKeypair::generate()
{
    return fromSeed(crypto_bytes::secureRandom(seedSize));
}

SessionKeypair SessionKeypair::fromSeed(const QByteArray &seed)
{
    if (seed.size() != seedSize)
        throw SessionError(SessionError::Kind::InvalidArgument,
                           QStringLiteral("A seed must be 32 bytes, not %1").arg(seed.size()));
    // sodium_init() returns 1 when the library is already running, so only a negative result is a
    // failure and repeated calls do no harm.
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot start");
    SessionKeypair pair;
    pair.m_ed25519Public = QByteArray(keySize, Qt::Uninitialized);
    pair.m_ed25519Secret = QByteArray(crypto_sign_SECRETKEYBYTES, Qt::Uninitialized);
    crypto_sign_seed_keypair(out(pair.m_ed25519Public), out(pair.m_ed25519Secret), in(seed));

    pair.m_x25519Private = seed;
    // Clamping clears the lowest three bits and the top bit and sets the one below it: a first
    // byte of 0xFF becomes 0xF8, a last byte of 0x00 becomes 0x40. Writing detaches this copy, so
    // `seed` keeps its own bytes.
    pair.m_x25519Private[0] = char(quint8(seed[0]) & 248);
    pair.m_x25519Private[31] = char((quint8(seed[31]) & 127) | 64);
    pair.m_x25519Public = QByteArray(keySize, Qt::Uninitialized);
    crypto_scalarmult_base(out(pair.m_x25519Public), in(pair.m_x25519Private));

    pair.m_sessionId = QStringLiteral("05") + bytesToHex(pair.m_x25519Public);
    // Copies the bytes instead of sharing the caller's buffer.
    pair.m_seed = QByteArray(seed.constData(), seed.size());
    return pair;
}

SessionKeypair SessionKeypair::fromMnemonic(const QString &phrase)
{
    return fromSeed(mnemonicToSeed(phrase));
}

QStringList SessionKeypair::phraseWords(const QString &phrase)
{
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    // Trimming comes first because split() would keep an empty word at either end. A blank phrase
    // still gives one empty word.
    return phrase.trimmed().toLower().split(whiteSpace);
}

bool SessionKeypair::isPhraseWord(const QString &word)
{
    return wordList().numbers.contains(word);
}

QByteArray SessionKeypair::mnemonicToSeed(const QString &phrase)
{
    QStringList words = phraseWords(phrase);
    // Counted before the checksum word is taken off, so the error reports the number the user
    // typed.
    const qsizetype given = words.size();
    std::optional<QString> checksum;
    if (words.size() == dataWords + 1)
        checksum = words.takeLast();
    if (words.size() != dataWords)
        throw SessionError(SessionError::Kind::InvalidArgument,
                           QStringLiteral("Invalid mnemonic: expected 24 data words (or 25 with checksum), got %1")
                               .arg(given));

    const WordList &list = wordList();
    QByteArray seed(seedSize, Qt::Uninitialized);
    for (int group = 0; group < dataWords / 3; ++group) {
        std::array<quint64, 3> w{};
        for (int i = 0; i < 3; ++i) {
            const auto found = list.numbers.constFind(words[group * 3 + i]);
            if (found == list.numbers.constEnd())
                throw SessionError(SessionError::Kind::InvalidArgument, QStringLiteral("Invalid mnemonic word in phrase"));
            w[i] = quint64(*found);
        }
        // Undoes the shifts made by seedToMnemonic(). Positions 5, 7, 10 give 5 + 1626 * 2 +
        // 1626^2 * 3 = 7934885, stored as bytes A5 13 79 00. Adding wordCount before subtracting
        // keeps the unsigned difference from wrapping when a word stands earlier in the list than
        // the one before it.
        const quint64 x = w[0] + wordCount * ((w[1] + wordCount - w[0]) % wordCount)
            + wordCount * wordCount * ((w[2] + wordCount - w[1]) % wordCount);
        for (int b = 0; b < 4; ++b)
            seed[group * 4 + b] = char((x >> (8 * b)) & 0xFF);
    }
    // Compared after the lookups, so an unknown data word is reported first. A 24-word phrase
    // skips this check.
    if (checksum && *checksum != checksumWord(words))
        throw SessionError(SessionError::Kind::InvalidArgument, QStringLiteral("This recovery phrase is not valid: check each word"));
    return seed;
}

QString SessionKeypair::seedToMnemonic(const QByteArray &seed)
{
    const WordList &list = wordList();
    QStringList words;
    // A 32-byte seed makes 8 groups and so 24 words; a remainder shorter than 4 bytes would be
    // left out.
    for (qsizetype offset = 0; offset + 4 <= seed.size(); offset += 4) {
        quint64 x = 0;
        for (int b = 0; b < 4; ++b)
            x |= quint64(quint8(seed[offset + b])) << (8 * b);
        // For x = 7934885, w1 is 5, w2 is (4880 + 5) % 1626 = 7 and w3 is (3 + 7) % 1626 = 10.
        const quint64 w1 = x % wordCount;
        const quint64 w2 = (x / wordCount + w1) % wordCount;
        const quint64 w3 = (x / wordCount / wordCount + w2) % wordCount;
        words << list.words[int(w1)] << list.words[int(w2)] << list.words[int(w3)];
    }
    // An empty seed gives an empty phrase, as checksumWord() cannot take an empty list.
    if (!words.isEmpty())
        words << checksumWord(words);
    return words.join(QLatin1Char(' '));
}

QByteArray SessionKeypair::hexToBytes(QStringView hex)
{
    // Rounding down keeps hex[2 * i + 1] in range when the length is odd.
    QByteArray result(hex.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < result.size(); ++i) {
        const int high = hexDigit(hex[2 * i]);
        const int low = hexDigit(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            throw SessionError(SessionError::Kind::Format,
                               QStringLiteral("Not a hexadecimal pair at position %1").arg(2 * i));
        result[i] = char(high * 16 + low);
    }
    return result;
}

QString SessionKeypair::bytesToHex(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

QByteArray SessionKeypair::sign(const QByteArray &message) const
{
    QByteArray signature(signatureSize, Qt::Uninitialized);
    // The length output is null because a detached Ed25519 signature fills the 64 bytes.
    crypto_sign_detached(crypto_bytes::out(signature), nullptr, crypto_bytes::in(message), quint64(message.size()),
                         crypto_bytes::in(m_ed25519Secret));
    return signature;
}

} // namespace ostrel::session
