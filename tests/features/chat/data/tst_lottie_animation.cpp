// Animated stickers from good and bad files: a frame is drawn from a good
// one; a damaged, cut, oversized or hostile one gives nothing, quickly and
// without growing memory past the bound.

#include "features/chat/data/lottie_animation.h"
#include "features/chat/lottie_fixture.h"

#include <QImage>
#include <QtTest>

using namespace ostrel;
using namespace ostrel::testing;

class LottieAnimationTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void drawsFramesOfGoodFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("gzip-compressed (.tgs)") << gzip(slidingSquareLottie());
        QTest::newRow("plain JSON") << slidingSquareLottie();
    }

    void drawsFramesOfGoodFiles()
    {
        QFETCH(QByteArray, bytes);
        const std::shared_ptr<LottieAnimation> animation = LottieAnimation::load(bytes);
        QVERIFY(animation);
        QCOMPARE(animation->frameCount(), 30);
        QCOMPARE(animation->frameRate(), 30.0);
        const QImage first = animation->frame(0, QSize(100, 100));
        QVERIFY(hasSeveralColours(first));
        // The square moves: a later frame differs.
        QVERIFY(animation->frame(20, QSize(100, 100)) != first);
        // Frame numbers wrap around.
        QCOMPARE(animation->frame(30, QSize(100, 100)), first);
    }

    void refusesBadFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray compressed = gzip(slidingSquareLottie());
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("truncated gzip") << compressed.left(compressed.size() / 2);
        QTest::newRow("gzip header only") << compressed.left(10);
        QTest::newRow("truncated JSON") << slidingSquareLottie().left(200);
        QTest::newRow("not Lottie") << QByteArray(R"({"hello":"world"})");
        QTest::newRow("garbage") << QByteArray(4096, '\x7f');
        QTest::newRow("gzip of garbage") << gzip(QByteArray(4096, '\x01'));
        QTest::newRow("deep nesting") << QByteArray(100000, '[') + QByteArray(100000, ']');
        QTest::newRow("deep nesting, compressed") << gzip(QByteArray(1000000, '[') + QByteArray(1000000, ']'));
    }

    void refusesBadFiles()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(!LottieAnimation::load(bytes));
    }

    // A couple of hundred bytes can ask for millions of shapes a frame; the
    // count of what a frame draws decides before any frame is drawn.
    void refusesAnimationsThatDrawTooMuch_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("ten copies") << repeatedSquareLottie(10) << true;
        QTest::newRow("a million copies") << repeatedSquareLottie(1'000'000) << false;
        QTest::newRow("a thousand copies of a thousand") << repeatedSquareLottie(1000, 1000) << false;
        QTest::newRow("a precomposition used a thousand times") << repeatedSquareLottie(100, 1, 1000) << false;
        QTest::newRow("a circle dashed every few pixels") << dashedCircleLottie("4", "4") << true;
        QTest::newRow("a circle dashed a thousand times a pixel") << dashedCircleLottie("0.001", "0.001") << false;
        QTest::newRow("a dash that shrinks to almost nothing")
            << dashedCircleLottie(R"([{"t":0,"s":[4],"e":[0.001]},{"t":30}])", "0.001") << false;
        QTest::newRow("a dash pattern of no length") << dashedCircleLottie("0", "0") << false;
        QTest::newRow("a precomposition that contains itself")
            << QByteArray(R"({"v":"5.5.2","fr":30,"ip":0,"op":30,"w":100,"h":100,"assets":[{"id":"a","layers":[)"
                          R"({"ty":0,"refId":"a","ks":{},"ip":0,"op":30,"st":0}]}],"layers":[{"ty":0,"refId":"a","ks":{},"ip":0,"op":30,"st":0}]})")
            << false;
    }

    void refusesAnimationsThatDrawTooMuch()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, accepted);
        QCOMPARE(bool(LottieAnimation::load(gzip(bytes))), accepted);
    }

    // A 1 GB bomb of about 1 MB: inflating stops at the bound.
    void refusesAFileInflatingToAGigabyte()
    {
        const QByteArray bomb = gzip(QByteArray(1024 * 1024, ' '), 1024);
        QVERIFY(bomb.size() < 2 * 1024 * 1024);
        QVERIFY(!inflateGzip(bomb, LottieAnimation::maxDocumentBytes));
        QVERIFY(!LottieAnimation::load(bomb));
        // Within the bound the same stream inflates.
        const QByteArray small = gzip(QByteArray(1024, ' '), 4);
        QCOMPARE(inflateGzip(small, LottieAnimation::maxDocumentBytes)->size(), 4096);
    }

    void drawsNothingForAnEmptySize()
    {
        const std::shared_ptr<LottieAnimation> animation = LottieAnimation::load(slidingSquareLottie());
        QVERIFY(animation->frame(0, QSize()).isNull());
        // Huge requests are bounded.
        QVERIFY(animation->frame(0, QSize(30000, 30000)).width() <= 1024);
    }
};

QTEST_GUILESS_MAIN(LottieAnimationTest)
#include "tst_lottie_animation.moc"
