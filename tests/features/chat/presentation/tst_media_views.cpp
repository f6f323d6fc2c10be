// The picture and animation items of message rows over local files, as a
// Telegram message brings them: good files are drawn; missing, cut, bombed
// or oversized ones end in the placeholder state, without hanging.

#include "features/chat/lottie_fixture.h"
#include "features/chat/presentation/media/lottie_view.h"
#include "features/chat/presentation/media/message_picture.h"
#include "support/png.h"

#include <QImage>
#include <QQmlParserStatus>
#include <QTemporaryDir>
#include <QtTest>

using namespace ostrel;
using namespace ostrel::testing;

// Each slot builds its own view, and the slots share just the temporary folder, which goes away
// with the test object.
class MediaViewsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Returns the full path of a fixture in the shared folder. WriteOnly truncates, so one data
    // row after another can reuse a file name. The file is closed on return, so the bytes are
    // flushed before a view opens it.
    QString file(const QString &name, const QByteArray &data)
    {
        const QString path = m_dir.filePath(name);
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly) || out.write(data) != data.size())
            qFatal("cannot write the fixture");
        return path;
    }

    // Takes a view through the start-up that QML would give it. Size and path are set first, so
    // both are in place when componentComplete() runs. The status is read with no event loop in
    // between, so callers expect loading to have ended in Ready or Failed by then.
    template<typename View>
    static MediaStatus statusOf(View &view, const QString &path)
    {
        view.setSize(QSizeF(150, 150));
        view.setLocalPath(path);
        // As the QML engine builds it.
        QQmlParserStatus &built = view;
        built.classBegin();
        built.componentComplete();
        return view.status();
    }

private Q_SLOTS:
    void animations_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("shown");
        const QByteArray sticker = gzip(slidingSquareLottie());
        QTest::newRow("tgs") << sticker << true;
        QTest::newRow("plain JSON") << slidingSquareLottie() << true;
        QTest::newRow("truncated") << sticker.left(sticker.size() / 2) << false;
        // 1024 * 1024 bytes times 1024 is 1,073,741,824 bytes, the 1 GB of the name, from a small
        // file on disk.
        QTest::newRow("inflates to 1 GB") << gzip(QByteArray(1024 * 1024, '{'), 1024) << false;
        QTest::newRow("not an animation") << pngOf(QImage(8, 8, QImage::Format_RGB32)) << false;
        QTest::newRow("a million repeated copies") << gzip(repeatedSquareLottie(1'000'000)) << false;
    }

    void animations()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, shown);
        LottieView view;
        QCOMPARE(statusOf(view, file(QStringLiteral("sticker.tgs"), data)) == MediaStatus::Ready, shown);
        // Frames are drawn on a worker thread: the first comes after loading.
        QVERIFY(view.currentImage().isNull());
        // This stops as soon as both sides agree: a good row runs the event loop until a frame
        // arrives, while a bad one need not sit out the timeout.
        QTRY_COMPARE(hasSeveralColours(view.currentImage()), shown);
    }

    void aMissingFileIsAPlaceholder()
    {
        LottieView animation;
        QCOMPARE(statusOf(animation, m_dir.filePath(QStringLiteral("gone.tgs"))), MediaStatus::Failed);
        MessagePicture picture;
        QCOMPARE(statusOf(picture, m_dir.filePath(QStringLiteral("gone.png"))), MediaStatus::Failed);
    }

    void pictures_data()
    {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QByteArray png = pngOf(image);
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("shown");
        QTest::newRow("png") << png << true;
        QTest::newRow("truncated") << png.left(png.size() / 2) << false;
        QTest::newRow("garbage") << QByteArray(2048, 'x') << false;
    }

    void pictures()
    {
        QFETCH(QByteArray, data);
        QFETCH(bool, shown);
        MessagePicture picture;
        QCOMPARE(statusOf(picture, file(QStringLiteral("picture.png"), data)) == MediaStatus::Ready, shown);
    }
};

QTEST_MAIN(MediaViewsTest)
#include "tst_media_views.moc"
