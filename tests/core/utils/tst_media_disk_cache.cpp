// The disk cache of downloaded media: private files named by the address's
// SHA-256, and its bound, least recently used first.

#include "core/utils/media_disk_cache.h"

#include "support/file_mode.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace ostrel;

class TestMediaDiskCache : public QObject
{
    Q_OBJECT

    static QUrl address(const char *name) { return QUrl(QStringLiteral("https://matrix.example/_matrix/client/v1/media/download/example/") + QLatin1String(name)); }

    // File times are compared at millisecond precision: each step gets its own.
    static void nextMoment() { QTest::qWait(20); }

private Q_SLOTS:
    void keepsPrivateFilesNamedByTheAddressHash()
    {
        QTemporaryDir dir;
        const MediaDiskCache cache(dir.filePath(QStringLiteral("images")));
        QVERIFY(cache.write(address("a"), "picture"));
        const QString name = QString::fromLatin1(QCryptographicHash::hash(address("a").toEncoded(), QCryptographicHash::Sha256).toHex());
        QCOMPARE(QDir(dir.filePath(QStringLiteral("images"))).entryList(QDir::Files), QStringList{name});
        QCOMPARE(testing::fileMode(dir.filePath(QStringLiteral("images"))), 0700);
        QCOMPARE(testing::fileMode(dir.filePath(QStringLiteral("images/")) + name), 0600);
        QCOMPARE(cache.read(address("a")), QByteArray("picture"));
        QVERIFY(!cache.read(address("b")));
    }

    void dropsTheLeastRecentlyUsedPastItsBound()
    {
        QTemporaryDir dir;
        const MediaDiskCache cache(dir.filePath(QStringLiteral("images")), 10);
        QVERIFY(cache.write(address("a"), "aaaa"));
        nextMoment();
        QVERIFY(cache.write(address("b"), "bbbb"));
        nextMoment();
        QVERIFY(cache.read(address("a")));
        nextMoment();
        QVERIFY(cache.write(address("c"), "cccc"));
        QVERIFY(!cache.read(address("b")));
        QCOMPARE(cache.read(address("a")), QByteArray("aaaa"));
        QCOMPARE(cache.read(address("c")), QByteArray("cccc"));
        nextMoment();
        QVERIFY(cache.write(address("huge"), QByteArray(11, 'h')));
        QVERIFY(!cache.read(address("huge")));
    }
};

QTEST_GUILESS_MAIN(TestMediaDiskCache)
#include "tst_media_disk_cache.moc"
