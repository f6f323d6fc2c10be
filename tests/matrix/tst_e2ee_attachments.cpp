/*
 * Checks attachment encryption in its whole-buffer and stream forms: the JSON description that
 * goes with the ciphertext, the encodings a reader accepts, a published vector, and the input that
 * must be refused. Most tests start from a freshly encrypted picture and its description, then
 * change one member with withKey or withHash before decrypting. Decryption verifies the SHA-256 of
 * the ciphertext, so a test that brings its own ciphertext must also supply a matching hash. No
 * state is kept between tests.
 */
#include "matrix/e2ee/attachment_crypto.h"
#include "matrix/e2ee/base64.h"
#include "matrix/errors/matrix_error.h"

#include <QCryptographicHash>
#include <QBuffer>
#include <QTest>

using namespace ostrel::matrix;
using namespace ostrel::matrix::e2ee;

namespace {

// The length is passed explicitly and the whole is 8 * 1000 + 4 = 8004 bytes: 500 full AES blocks
// and a partial one of 4 bytes. The repeated content would also show if equal blocks were
// encrypted alike.
const QByteArray picture = QByteArray("\x89PNG\r\n\x1a\n", 8).repeated(1000) + QByteArray("tail");

// The description is taken by value, so the caller's object stays as it was and can serve for the
// next row.
QJsonObject withKey(QJsonObject file, const QString &member, const QJsonValue &value)
{
    QJsonObject key = file.value(QStringLiteral("key")).toObject();
    key.insert(member, value);
    // toObject() returned a copy, so the edited key has to be put back or the change would be
    // lost.
    file.insert(QStringLiteral("key"), key);
    return file;
}

// Replaces the whole hashes object, leaving sha256 as its one member.
QJsonObject withHash(QJsonObject file, const QString &hash)
{
    file.insert(QStringLiteral("hashes"), QJsonObject{{QStringLiteral("sha256"), hash}});
    return file;
}

} // namespace

class E2eeAttachmentsTest : public QObject
{
    Q_OBJECT

private slots:
    void encryptedFileDescribesTheCiphertext()
    {
        const EncryptedAttachment attachment = encryptAttachment(picture);
        // Counter mode adds no padding, so the ciphertext is as long as the plaintext even though
        // 8004 is not a multiple of 16.
        QCOMPARE(attachment.ciphertext.size(), picture.size());
        QVERIFY(attachment.ciphertext != picture);
        QCOMPARE(decryptAttachment(attachment.ciphertext, attachment.file), picture);

        const QJsonObject &file = attachment.file;
        QCOMPARE(file.value(QStringLiteral("v")).toString(), QStringLiteral("v2"));
        const QJsonObject key = file.value(QStringLiteral("key")).toObject();
        QCOMPARE(key.value(QStringLiteral("kty")).toString(), QStringLiteral("oct"));
        QCOMPARE(key.value(QStringLiteral("alg")).toString(), QStringLiteral("A256CTR"));
        QCOMPARE(key.value(QStringLiteral("ext")), QJsonValue(true));
        QCOMPARE(key.value(QStringLiteral("key_ops")).toVariant().toStringList(),
                 QStringList({QStringLiteral("encrypt"), QStringLiteral("decrypt")}));
        // The key is written in the URL alphabet without padding, unlike the iv and the hash,
        // which use the standard alphabet. Its 32 bytes take 43 characters, where a padded form
        // would have 44.
        const QString k = key.value(QStringLiteral("k")).toString();
        QVERIFY(!k.contains(QLatin1Char('=')) && !k.contains(QLatin1Char('+')) && !k.contains(QLatin1Char('/')));
        QCOMPARE(decodeBase64(k)->size(), 32);

        const QString iv = file.value(QStringLiteral("iv")).toString();
        QVERIFY(!iv.contains(QLatin1Char('=')));
        // The iv is a full 16-byte counter block: the first eight bytes differ from file to file
        // and the last eight count blocks.
        QCOMPARE(decodeBase64(iv)->size(), 16);
        QCOMPARE(decodeBase64(iv)->right(8), QByteArray(8, '\0')); // the counter starts at zero
        const QString hash = file.value(QStringLiteral("hashes")).toObject().value(QStringLiteral("sha256")).toString();
        QCOMPARE(hash, unpaddedBase64(QCryptographicHash::hash(attachment.ciphertext, QCryptographicHash::Sha256)));

        // Fresh key and counter block each time.
        const EncryptedAttachment again = encryptAttachment(picture);
        // The plaintext is the same, so a different ciphertext can come only from a new key or
        // counter block.
        QVERIFY(again.ciphertext != attachment.ciphertext);
        QVERIFY(again.file.value(QStringLiteral("iv")) != file.value(QStringLiteral("iv")));
    }

    void paddedAndStandardAlphabetsAreRead()
    {
        const EncryptedAttachment attachment = encryptAttachment(picture);
        const QByteArray key = *decodeBase64(attachment.file.value(QStringLiteral("key")).toObject()
                                                 .value(QStringLiteral("k")).toString());
        const QByteArray hash = QCryptographicHash::hash(attachment.ciphertext, QCryptographicHash::Sha256);
        // toBase64() pads by default, so both the 32-byte key and the 32-byte hash end in one '='
        // here. The reader has to take this form although the writer never makes it.
        QJsonObject file = withKey(attachment.file, QStringLiteral("k"), QString::fromLatin1(key.toBase64()));
        file = withHash(file, QString::fromLatin1(hash.toBase64()));
        QCOMPARE(decryptAttachment(attachment.ciphertext, file), picture);
    }

    // NIST SP 800-38A, F.5.5 (CTR-AES256): a fault shared by encryption and
    // decryption would pass a round trip, not this.
    void decryptsThePublishedCounterModeVector()
    {
        const QByteArray key = QByteArray::fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
        // The last byte is ff, so the step to the second block carries: fcfdfeff becomes fcfdff00.
        // The low half is not zero either, so a reader must use the given counter rather than
        // start from zero.
        const QByteArray iv = QByteArray::fromHex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
        const QByteArray ciphertext = QByteArray::fromHex("601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5"
                                                          "2b0930daa23de94ce87017ba2d84988ddfc9c58db67aada613c2dd08457941a6");
        // The freshly made description serves as a template for the version and algorithm members.
        // Its key, iv and hash are all replaced to fit the vector.
        QJsonObject file = withKey(encryptAttachment(picture).file, QStringLiteral("k"), unpaddedBase64Url(key));
        file.insert(QStringLiteral("iv"), unpaddedBase64(iv));
        file = withHash(file, unpaddedBase64(QCryptographicHash::hash(ciphertext, QCryptographicHash::Sha256)));
        QCOMPARE(decryptAttachment(ciphertext, file).toHex(),
                 QByteArray("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                            "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710"));
    }

    // With no bytes to encrypt, the description must still be complete enough to pass the checks
    // in decryption.
    void emptyAttachmentRoundTrips()
    {
        const EncryptedAttachment attachment = encryptAttachment(QByteArray());
        QCOMPARE(decryptAttachment(attachment.ciphertext, attachment.file), QByteArray());
    }

    // Each row departs from a valid pair in one respect, so a row that is wrongly accepted points
    // to the check that did not work.
    void refusals_data()
    {
        QTest::addColumn<QJsonObject>("file");
        QTest::addColumn<QByteArray>("ciphertext");
        const EncryptedAttachment attachment = encryptAttachment(picture);
        const QJsonObject &good = attachment.file;
        const QByteArray &ciphertext = attachment.ciphertext;

        QByteArray flipped = ciphertext;
        // Writing to the copy detaches it, so the shared ciphertext stays intact for the other
        // rows. In counter mode this would merely flip one plaintext bit, so the hash has to catch
        // it.
        flipped[10] = char(flipped[10] ^ 1);
        QTest::newRow("tampered ciphertext") << good << flipped;
        QTest::newRow("truncated ciphertext") << good << ciphertext.chopped(1);
        QTest::newRow("other hash") << withHash(good, unpaddedBase64(QByteArray(32, 'h'))) << ciphertext;
        QTest::newRow("no hash") << withHash(good, QString()) << ciphertext;
        QJsonObject version1 = good;
        version1.insert(QStringLiteral("v"), QStringLiteral("v1"));
        QTest::newRow("version 1") << version1 << ciphertext;
        QJsonObject noVersion = good;
        noVersion.remove(QStringLiteral("v"));
        QTest::newRow("no version") << noVersion << ciphertext;
        // The lengths 16 and 33 lie on both sides of the required 32, so neither a short key nor a
        // long one may be used or cut to size.
        QTest::newRow("16-byte key") << withKey(good, QStringLiteral("k"), unpaddedBase64Url(QByteArray(16, 'k')))
                                     << ciphertext;
        QTest::newRow("33-byte key") << withKey(good, QStringLiteral("k"), unpaddedBase64Url(QByteArray(33, 'k')))
                                     << ciphertext;
        QTest::newRow("key not base64") << withKey(good, QStringLiteral("k"), QStringLiteral("not base64!")) << ciphertext;
        QTest::newRow("other algorithm") << withKey(good, QStringLiteral("alg"), QStringLiteral("A128CTR")) << ciphertext;
        QJsonObject shortIv = good;
        // Likewise 8 and 17 bytes enclose the one valid iv length of 16.
        shortIv.insert(QStringLiteral("iv"), unpaddedBase64(QByteArray(8, 'i')));
        QTest::newRow("8-byte iv") << shortIv << ciphertext;
        QJsonObject longIv = good;
        longIv.insert(QStringLiteral("iv"), unpaddedBase64(QByteArray(17, 'i')));
        QTest::newRow("17-byte iv") << longIv << ciphertext;
    }

    void refusals()
    {
        QFETCH(QJsonObject, file);
        QFETCH(QByteArray, ciphertext);
        // Only a MatrixError is caught, so a refusal that throws any other type also fails the
        // row.
        try {
            decryptAttachment(ciphertext, file);
            QFAIL("decrypted");
        } catch (const MatrixError &error) {
            QCOMPARE(error.layer(), ErrorLayer::Protocol);
        }
        // The stream overload has to refuse the same rows, with the same error layer, as the
        // whole-buffer one.
        QBuffer in;
        in.setData(ciphertext);
        in.open(QIODevice::ReadOnly);
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        try {
            decryptAttachment(in, out, file);
            QFAIL("decrypted as a stream");
        } catch (const MatrixError &error) {
            QCOMPARE(error.layer(), ErrorLayer::Protocol);
        }
    }

    // Pieces of the stream meet the counter blocks at odd places.
    void streamsAgreeWithWholeBuffers()
    {
        // Three full pieces and 7 bytes more, so the stream code has to handle piece boundaries
        // and a short last read.
        QByteArray plaintext(3 * streamPieceSize + 7, Qt::Uninitialized);
        // The i / 1000 term keeps the pattern from repeating every 256 bytes: index 0 gives 0,
        // while index 1024 gives 31744 + 1, which is 1 as a byte. A piece that was swapped or
        // repeated would therefore show.
        for (qsizetype i = 0; i < plaintext.size(); ++i)
            plaintext[i] = char(i * 31 + i / 1000);
        QBuffer in(&plaintext);
        in.open(QIODevice::ReadOnly);
        QBuffer sealed;
        sealed.open(QIODevice::WriteOnly);
        // The description is returned only after the whole input has been read, since its hash
        // covers the complete ciphertext.
        const QJsonObject file = encryptAttachment(in, sealed);
        // The forms are crossed here, stream encryption with buffer decryption. A fault that the
        // two stream functions shared would not cancel out.
        QCOMPARE(decryptAttachment(sealed.data(), file), plaintext);

        QBuffer back;
        // A second buffer is used because the first is still open for writing only.
        back.setData(sealed.data());
        back.open(QIODevice::ReadOnly);
        QBuffer opened;
        opened.open(QIODevice::WriteOnly);
        decryptAttachment(back, opened, file);
        QCOMPARE(opened.data(), plaintext);

        // The opposite crossing: encrypted as a whole, decrypted as a stream.
        const EncryptedAttachment whole = encryptAttachment(plaintext);
        QBuffer wholeIn;
        wholeIn.setData(whole.ciphertext);
        wholeIn.open(QIODevice::ReadOnly);
        QBuffer wholeOut;
        wholeOut.open(QIODevice::WriteOnly);
        decryptAttachment(wholeIn, wholeOut, whole.file);
        QCOMPARE(wholeOut.data(), plaintext);
    }
};

QTEST_GUILESS_MAIN(E2eeAttachmentsTest)
#include "tst_e2ee_attachments.moc"
