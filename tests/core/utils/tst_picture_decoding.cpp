// Pictures decoded for display from good and bad bytes: a damaged, cut or
// hostile file gives an error at once, never a hang or a huge allocation.

#include "core/utils/picture_decoding.h"

#include <QBuffer>
#include <QtEndian>
#include <QtTest>

#include <zlib.h>

using namespace ostrel;

namespace {

QByteArray encoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    image.save(&buffer, format);
    return bytes;
}

// The length field counts the data alone, while the checksum covers type and data together. An
// empty IEND thus has length 0 and a checksum over its four type bytes.
QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    QByteArray chunk(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), chunk.data());
    const QByteArray body = type + data;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(quint32(crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()))), crc.data());
    return chunk + body + crc;
}

// A PNG that claims 30,000 x 30,000 pixels and holds almost nothing.
QByteArray hugePngHeader()
{
    // Width and height take the first eight bytes, big-endian. The last three bytes stay zero. At
    // four bytes a pixel, the claimed size would need 3.6 GB once decoded.
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(30000, header.data());
    qToBigEndian<quint32>(30000, header.data() + 4);
    header[8] = 8; // bit depth
    header[9] = 6; // RGBA
    // The chunk checksums are correct, so a refusal cannot be blamed on them; the 64 zero bytes of
    // IDAT are no valid zlib stream.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", QByteArray(64, '\0'))
         + pngChunk("IEND", QByteArray());
}

} // namespace

class PictureDecodingTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void badInput_data()
    {
        QImage picture(64, 48, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        const QByteArray png = encoded(picture, "PNG");
        const QByteArray jpeg = encoded(picture, "JPEG");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("decodes");
        QTest::newRow("png") << png << true;
        QTest::newRow("jpeg") << jpeg << true;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("truncated png") << png.left(png.size() / 2) << false;
        QTest::newRow("png signature only") << png.left(8) << false;
        QTest::newRow("garbage") << QByteArray(4096, '\x42') << false;
        QTest::newRow("30000 x 30000 png") << hugePngHeader() << false;
    }

    void badInput()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, decodes);
        // The requested size is larger than the 64 x 48 sample, so scaling plays no part in these
        // rows.
        const DecodedPicture picture = decodePicture(bytes, QSize(350, 400));
        // Image and error exclude each other: a good row has an image and no error, a bad one an
        // error and a null image.
        QCOMPARE(!picture.image.isNull(), decodes);
        QCOMPARE(picture.error.isEmpty(), decodes);
    }

    // Scaled down to cover the requested size, never up.
    void scalesToCover()
    {
        QImage picture(800, 400, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        const QByteArray png = encoded(picture, "PNG");
        // Covering 100 x 100 needs 1/8 of the width but 1/4 of the height; the larger factor wins
        // and gives 200 x 100. For 2000 x 2000 the factor would be 5, so the picture keeps its
        // size, as it does when no size is passed.
        QCOMPARE(decodePicture(png, QSize(100, 100)).image.size(), QSize(200, 100));
        QCOMPARE(decodePicture(png, QSize(2000, 2000)).image.size(), QSize(800, 400));
        QCOMPARE(decodePicture(png).image.size(), QSize(800, 400));
    }
};

QTEST_GUILESS_MAIN(PictureDecodingTest)
#include "tst_picture_decoding.moc"
