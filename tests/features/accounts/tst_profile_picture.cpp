// The picture that a profile-picture change uploads.

#include "features/accounts/data/profile_picture.h"

#include "../../support/http_stub.h"

#include <QBuffer>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtTest>

using namespace ostrel;

namespace {

// A GIF of one transparent-free pixel on a `side` by `side` screen; Qt
// reads GIF but cannot write it.
QByteArray gifOf(quint16 side)
{
    QByteArray gif("GIF89a");
    // GIF stores width and height low byte first: a side of 600 is 0x0258, so each is written as
    // 0x58 and then 0x02. Only these four bytes depend on `side`.
    gif += char(side & 0xff);
    gif += char(side >> 8);
    gif += char(side & 0xff);
    gif += char(side >> 8);
    gif += QByteArray::fromHex("800000" "000000" "ffffff"); // two-colour table
    gif += QByteArray::fromHex("2c" "00000000" "01000100" "00" "02" "024401" "00" "3b");
    return gif;
}

// Qt picks the format from the bytes, since a buffer has no file name. Bytes it cannot read give
// an invalid size, which matches no row.
QSize decodedSize(const QByteArray &data)
{
    QBuffer buffer;
    buffer.setData(data);
    return QImageReader(&buffer).size();
}

} // namespace

class TestProfilePicture : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // `kept` says whether the file's own bytes are expected back. The rows lie on both sides of a
    // longest edge of 512: 1024 by 256 is halved to 512 by 128, keeping its shape, while 64 by 32
    // is not enlarged.
    void uploadsTheOriginalOrAWritableFormat_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QSize>("size");
        QTest::newRow("small GIF") << "small.gif" << gifOf(40) << true << QSize(40, 40);
        QTest::newRow("large GIF") << "large.gif" << gifOf(600) << false << QSize(512, 512);
        QTest::newRow("small PNG") << "small.png" << testing::pngOf(QSize(64, 32)) << true << QSize(64, 32);
        QTest::newRow("wide PNG") << "wide.png" << testing::pngOf(QSize(1024, 256)) << false << QSize(512, 128);
    }

    void uploadsTheOriginalOrAWritableFormat()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, content);
        QFETCH(bool, kept);
        QFETCH(QSize, size);
        QTemporaryDir dir;
        QFile file(dir.filePath(fileName));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        // Closing writes out what is buffered; the call below reads the file by its name and could
        // otherwise find it empty or cut short.
        file.close();

        const ProfilePicture picture = profilePictureFrom(file.fileName());

        QVERIFY(!picture.data.isEmpty());
        QCOMPARE(decodedSize(picture.data), size);
        if (kept) {
            QCOMPARE(picture.data, content);
            QCOMPARE(picture.fileName, fileName);
            QCOMPARE(picture.mimeType, fileName.endsWith(QLatin1String(".gif")) ? QStringLiteral("image/gif") : QStringLiteral("image/png"));
        } else {
            // The name has to follow the reported type: large.gif may become large.png or
            // large.jpg. An unexpected type falls to .jpg here and is caught by the next check.
            const QString extension = picture.mimeType == QLatin1String("image/png") ? QStringLiteral(".png") : QStringLiteral(".jpg");
            QVERIFY2(picture.mimeType == QLatin1String("image/png") || picture.mimeType == QLatin1String("image/jpeg"), qPrintable(picture.mimeType));
            QCOMPARE(picture.fileName, QFileInfo(fileName).completeBaseName() + extension);
        }
    }

    void somethingElseIsRefused()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("notes.png")));
        // The name promises a PNG but the content is text, so looking at the extension alone would
        // not pass.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("not a picture") > 0);
        file.close();
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, profilePictureFrom(file.fileName()));
    }
};

QTEST_GUILESS_MAIN(TestProfilePicture)
#include "tst_profile_picture.moc"
