// Decrypting and checking a 100 MB encrypted attachment from file to file,
// as downloads of large attachments do (matrix::e2ee::decryptAttachment over
// devices), against OpenSSL's raw AES-256-CTR plus SHA-256 over the same
// bytes in memory, in the same run. Prints the ratio of the medians (goal:
// at most 1.5) and the peak memory of the streamed decryption above what the
// process held before it (goal: under 32 MB).
// Run by hand: bench_media_streams

#include "matrix/e2ee/aes_ctr.h"
#include "matrix/e2ee/attachment_crypto.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace ostrel::matrix::e2ee;

namespace {

constexpr qint64 kSize = 100LL * 1000 * 1000;
constexpr int kRepetitions = 5;

// The process's resident memory and its peak, in kB.
qint64 statusField(const char *name)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(name, 0) == 0)
            return std::stoll(line.substr(std::string(name).size()));
    }
    return -1;
}

// Starts the peak of resident memory again from what is resident now.
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Writes `kSize` random bytes encrypted as an attachment; gives its EncryptedFile.
QJsonObject writeCiphertext(const QString &path)
{
    const EncryptedAttachment sample = encryptAttachment(QByteArray(16, 'x'));
    QJsonObject file = sample.file;
    const QByteArray key = QByteArray::fromBase64(file.value(QStringLiteral("key")).toObject().value(QStringLiteral("k")).toString().toLatin1(),
                                                  QByteArray::Base64UrlEncoding);
    const QByteArray iv = QByteArray::fromBase64(file.value(QStringLiteral("iv")).toString().toLatin1());
    AesCtrStream cipher(key, iv);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    QRandomGenerator random(11);
    QByteArray piece(streamPieceSize, Qt::Uninitialized);
    for (qint64 done = 0; done < kSize; done += piece.size()) {
        piece.resize(std::min<qint64>(streamPieceSize, kSize - done));
        random.fillRange(reinterpret_cast<quint32 *>(piece.data()), piece.size() / 4);
        cipher.apply(piece.constData(), piece.data(), piece.size());
        hash.addData(piece);
        out.write(piece);
    }
    file.insert(QStringLiteral("hashes"), QJsonObject{{QStringLiteral("sha256"), QString::fromLatin1(hash.result().toBase64(QByteArray::OmitTrailingEquals))}});
    return file;
}

double streamedSeconds(const QString &in, const QString &out, const QJsonObject &file)
{
    QElapsedTimer timer;
    timer.start();
    QFile source(in);
    QFile sink(out);
    source.open(QIODevice::ReadOnly);
    sink.open(QIODevice::WriteOnly | QIODevice::Truncate);
    decryptAttachment(source, sink, file);
    sink.close();
    return double(timer.nsecsElapsed()) / 1e9;
}

double rawSeconds(const QByteArray &ciphertext, const QJsonObject &file)
{
    const QByteArray key = QByteArray::fromBase64(file.value(QStringLiteral("key")).toObject().value(QStringLiteral("k")).toString().toLatin1(),
                                                  QByteArray::Base64UrlEncoding);
    const QByteArray iv = QByteArray::fromBase64(file.value(QStringLiteral("iv")).toString().toLatin1());
    std::vector<unsigned char> plaintext(size_t(ciphertext.size()));
    unsigned char digest[SHA256_DIGEST_LENGTH];
    QElapsedTimer timer;
    timer.start();
    SHA256(reinterpret_cast<const unsigned char *>(ciphertext.constData()), size_t(ciphertext.size()), digest);
    EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
    int written = 0;
    EVP_EncryptInit_ex(context, EVP_aes_256_ctr(), nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                       reinterpret_cast<const unsigned char *>(iv.constData()));
    EVP_EncryptUpdate(context, plaintext.data(), &written, reinterpret_cast<const unsigned char *>(ciphertext.constData()), int(ciphertext.size()));
    EVP_CIPHER_CTX_free(context);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (digest[0] == plaintext[0] && written < 0) // keeps both results alive
        std::puts("");
    return seconds;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString ciphertextPath = dir.filePath(QStringLiteral("attachment.bin"));
    const QString plaintextPath = dir.filePath(QStringLiteral("attachment.plain"));
    const QJsonObject file = writeCiphertext(ciphertextPath);

    const qint64 residentBefore = statusField("VmRSS:");
    resetPeak();
    std::vector<double> streamed;
    for (int i = 0; i < kRepetitions; ++i)
        streamed.push_back(streamedSeconds(ciphertextPath, plaintextPath, file));
    const qint64 peakAbove = statusField("VmHWM:") - residentBefore;

    QFile source(ciphertextPath);
    source.open(QIODevice::ReadOnly);
    const QByteArray ciphertext = source.readAll();
    std::vector<double> raw;
    for (int i = 0; i < kRepetitions; ++i)
        raw.push_back(rawSeconds(ciphertext, file));

    std::printf("decrypt and check 100 MB, file to file: %.3f s; raw AES-256-CTR + SHA-256 in memory: %.3f s\n", median(streamed), median(raw));
    std::printf("ratio: %.2f (goal: at most 1.5)\n", median(streamed) / median(raw));
    std::printf("peak memory above the start while streaming: %.1f MB (goal: under 32 MB)\n", double(peakAbove) / 1024.0);
    return 0;
}
