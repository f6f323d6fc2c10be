// Decrypting and checking a 100 MB encrypted attachment from file to file,
// as downloads of large attachments do (matrix::e2ee::decryptAttachment over
// devices), against OpenSSL's raw AES-256-CTR plus SHA-256 over the same
// bytes in memory, in the same run. Prints the ratio of the medians (goal:
// at most 1.5) and the peak memory of the streamed decryption above what the
// process held before it (goal: under 32 MB). Then uploads a 100 MB file
// through the media repository to a loopback server that discards it, and
// prints the peak memory of that above the start (goal: under 32 MB).
// Run by hand: bench_media_streams

#include "matrix/e2ee/aes_ctr.h"
#include "matrix/e2ee/attachment_crypto.h"
#include "matrix/media/media_repository.h"
#include "matrix/transport/http_transport.h"

#include "bench_report.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace ostrel::matrix::e2ee;
namespace bench = ostrel::bench;

namespace {

// The size is a multiple of 4, so it divides evenly into the 32-bit words the random filler
// writes, and it fits in the int that EVP_EncryptUpdate takes as a length.
constexpr qint64 kSize = 100LL * 1000 * 1000;
constexpr int kRepetitions = 5;

// The process's resident memory and its peak, in kB.
qint64 statusField(const char *name)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The name is passed with its colon, as "VmRSS:", so it has to match the whole field name
        // at the start of the line. stoll then skips the padding before the number and stops at
        // the unit after it.
        if (line.rfind(name, 0) == 0)
            return std::stoll(line.substr(std::string(name).size()));
    }
    return -1;
}

// Starts the peak of resident memory again from what is resident now.
void resetPeak()
{
    // On Linux, writing 5 here sets VmHWM back to the current VmRSS. The temporary stream is
    // destroyed at the end of the statement, which flushes the write before the caller goes on.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Sorts its own copy, so the caller's samples keep their order. With an even count it gives the
// upper of the two middle values: of 4 samples, the third smallest. The list must not be empty.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Writes `kSize` random bytes encrypted as an attachment; gives its EncryptedFile.
QJsonObject writeCiphertext(const QString &path)
{
    // Sixteen throwaway bytes are encrypted only to get a well-formed description with a key and
    // an IV. The large body is then encrypted under the same key and IV, and only the hash has to
    // be replaced.
    const EncryptedAttachment sample = encryptAttachment(QByteArray(16, 'x'));
    QJsonObject file = sample.file;
    const QByteArray key = QByteArray::fromBase64(file.value(QStringLiteral("key")).toObject().value(QStringLiteral("k")).toString().toLatin1(),
                                                  QByteArray::Base64UrlEncoding);
    const QByteArray iv = QByteArray::fromBase64(file.value(QStringLiteral("iv")).toString().toLatin1());
    // One cipher object serves the whole file, because its counter has to run on from piece to
    // piece.
    AesCtrStream cipher(key, iv);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    QRandomGenerator random(11);
    QByteArray piece(streamPieceSize, Qt::Uninitialized);
    for (qint64 done = 0; done < kSize; done += piece.size()) {
        piece.resize(std::min<qint64>(streamPieceSize, kSize - done));
        // fillRange counts 32-bit words, not bytes, hence the division by 4.
        random.fillRange(reinterpret_cast<quint32 *>(piece.data()), piece.size() / 4);
        cipher.apply(piece.constData(), piece.data(), piece.size());
        // The hash is taken after the piece was encrypted in place, since an attachment's SHA-256
        // covers the ciphertext.
        hash.addData(piece);
        out.write(piece);
    }
    // Replaces the hash of the sample, which would not match this body.
    file.insert(QStringLiteral("hashes"), QJsonObject{{QStringLiteral("sha256"), QString::fromLatin1(hash.result().toBase64(QByteArray::OmitTrailingEquals))}});
    return file;
}

double streamedSeconds(const QString &in, const QString &out, const QJsonObject &file)
{
    QElapsedTimer timer;
    timer.start();
    // Opening both files is inside the timed span, and so is closing the sink, which hands its
    // last buffered bytes to the system.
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
    // Allocated and zeroed before the timer starts, so that the baseline pays neither for the
    // memory nor for decoding the key.
    std::vector<unsigned char> plaintext(size_t(ciphertext.size()));
    unsigned char digest[SHA256_DIGEST_LENGTH];
    QElapsedTimer timer;
    timer.start();
    SHA256(reinterpret_cast<const unsigned char *>(ciphertext.constData()), size_t(ciphertext.size()), digest);
    EVP_CIPHER_CTX *context = EVP_CIPHER_CTX_new();
    int written = 0;
    // In CTR mode encrypting and decrypting are the same XOR with the key stream, so the encrypt
    // calls decrypt here.
    EVP_EncryptInit_ex(context, EVP_aes_256_ctr(), nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                       reinterpret_cast<const unsigned char *>(iv.constData()));
    EVP_EncryptUpdate(context, plaintext.data(), &written, reinterpret_cast<const unsigned char *>(ciphertext.constData()), int(ciphertext.size()));
    EVP_CIPHER_CTX_free(context);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (digest[0] == plaintext[0] && written < 0) // keeps both results alive
        std::puts("");
    return seconds;
}

// Answers the media configuration with no limit and swallows uploads.
class DiscardingServer
{
public:
    DiscardingServer()
    {
        // Port 0 lets the system pick a free port; url() reads it back, so it is only meaningful
        // once this has run.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort())); }

private:
    // Where one connection stands in its current request. A negative `remaining` means the head is
    // still being collected; from then on it is the number of body bytes yet to come.
    struct Exchange
    {
        QByteArray head;
        qint64 remaining = -1;
    };

    static void serve(QTcpSocket *socket)
    {
        // Shared with the readyRead handler, which keeps it between calls for as long as the
        // connection to the socket exists.
        auto exchange = std::make_shared<Exchange>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, exchange] {
            while (socket->bytesAvailable() > 0) {
                if (exchange->remaining < 0) {
                    exchange->head += socket->read(4096);
                    const qsizetype end = exchange->head.indexOf("\r\n\r\n");
                    if (end < 0)
                        continue;
                    const QByteArray lower = exchange->head.left(end).toLower();
                    const qsizetype length = lower.indexOf("content-length:");
                    exchange->remaining = length < 0 ? 0 : lower.mid(length + 15, lower.indexOf("\r\n", length) - length - 15).trimmed().toLongLong();
                    // The read that completed the head may have taken the start of the body with
                    // it. With 1,024 bytes collected, the blank line at 200 and a length of 1,000,
                    // 820 body bytes are already here and 180 remain.
                    exchange->remaining -= exchange->head.size() - end - 4;
                } else {
                    // Body bytes are counted and dropped. The server runs in the measured process,
                    // so keeping them would show up as memory of the upload.
                    exchange->remaining -= socket->read(1024 * 1024).size();
                }
            }
            // Still waiting, either for the rest of the head (-1) or for more of the body (above
            // 0); the next readyRead carries on.
            if (exchange->remaining != 0)
                return;
            const QByteArray body = exchange->head.startsWith("POST") ? QByteArray("{\"content_uri\":\"mxc://localhost/bench\"}") : QByteArray("{}");
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
            // Ready for another request on the same connection, which stays open after the answer.
            exchange->head.clear();
            exchange->remaining = -1;
        });
    }

    QTcpServer m_server;
};

// The path is taken by value and the file is a local, so both live in the coroutine's frame until
// the upload has finished reading. `media` is only referenced and must outlive the task.
QCoro::Task<QString> uploadFile(ostrel::matrix::MediaRepository &media, QString path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    co_return co_await media.upload(&file, QStringLiteral("big.bin"), QStringLiteral("application/octet-stream"));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString ciphertextPath = dir.filePath(QStringLiteral("attachment.bin"));
    const QString plaintextPath = dir.filePath(QStringLiteral("attachment.plain"));
    const QJsonObject file = writeCiphertext(ciphertextPath);

    // Read before the peak is reset, so that the difference below covers just the decryption runs.
    const qint64 residentBefore = statusField("VmRSS:");
    resetPeak();
    std::vector<double> streamed;
    for (int i = 0; i < bench::samples(kRepetitions); ++i)
        streamed.push_back(streamedSeconds(ciphertextPath, plaintextPath, file));
    // Must be read before the ciphertext is loaded for the baseline, which alone would add 100 MB
    // to the peak.
    const qint64 peakAbove = statusField("VmHWM:") - residentBefore;

    QFile source(ciphertextPath);
    source.open(QIODevice::ReadOnly);
    const QByteArray ciphertext = source.readAll();
    std::vector<double> raw;
    for (int i = 0; i < bench::samples(kRepetitions); ++i)
        raw.push_back(rawSeconds(ciphertext, file));

    std::printf("decrypt and check 100 MB, file to file: %.3f s; raw AES-256-CTR + SHA-256 in memory: %.3f s\n", median(streamed), median(raw));
    std::printf("ratio: %.2f (goal: at most 1.5)\n", median(streamed) / median(raw));
    std::printf("peak memory above the start while streaming: %.1f MB (goal: under 32 MB)\n", double(peakAbove) / 1024.0);
    bench::reportAtMost("media: decrypt 100 MB file to file / raw in memory", median(streamed) / median(raw), 1.5, "at most 1.5");
    // The fields are in kB, so the limit is 32 * 1024 = 32768.
    bench::report("media: MB of memory above the start while decrypting", double(peakAbove) / 1024.0, "under 32", peakAbove < 32 * 1024);

    DiscardingServer server;
    ostrel::matrix::HttpTransport transport;
    transport.setHomeserver(server.url());
    transport.setAccessToken(QStringLiteral("bench"));
    ostrel::matrix::MediaRepository media(transport);
    // Fetched ahead of the measurement, so this request is not part of the upload's time or peak.
    QCoro::waitFor(media.config());
    // The ciphertext loaded for the baseline is still held, so it counts in this figure as well as
    // in the peak and cancels out.
    const qint64 residentBeforeUpload = statusField("VmRSS:");
    resetPeak();
    QElapsedTimer uploadTimer;
    uploadTimer.start();
    // Sends the plaintext left by the last decryption run. waitFor runs the event loop, which also
    // lets the server on this same thread answer.
    const QString uri = QCoro::waitFor(uploadFile(media, plaintextPath));
    const qint64 uploadPeakAbove = statusField("VmHWM:") - residentBeforeUpload;
    std::printf("upload of 100 MB streamed from disk: %.3f s (%s); peak memory above the start: %.1f MB (goal: under 32 MB)\n",
                double(uploadTimer.nsecsElapsed()) / 1e9, qPrintable(uri), double(uploadPeakAbove) / 1024.0);
    bench::report("media: MB of memory above the start while uploading 100 MB", double(uploadPeakAbove) / 1024.0, "under 32",
                  uploadPeakAbove < 32 * 1024);
    return 0;
}
