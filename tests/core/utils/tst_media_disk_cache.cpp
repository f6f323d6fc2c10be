// The disk cache of downloaded media: private files named by the address's
// SHA-256, and its bound, least recently used first.

#include "core/utils/media_disk_cache.h"

#include "support/file_mode.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace ostrel;

// Two views of the same cache are compared: what its own read and write report, and what lies on
// disk, which the tests inspect or change directly.
class TestMediaDiskCache : public QObject
{
    Q_OBJECT

    static QUrl address(const char *name) { return QUrl(QStringLiteral("https://matrix.example/_matrix/client/v1/media/download/example/") + QLatin1String(name)); }

    // Dates the cached file of `name` back by `hours`, as if used then.
    static void usedHoursAgo(const QTemporaryDir &dir, const char *name, int hours)
    {
        // The hash covers the encoded form of the address, so this finds the cached file only
        // while the cache hashes that same form.
        const QString file = dir.filePath(QStringLiteral("images/")) +
                             QString::fromLatin1(QCryptographicHash::hash(address(name).toEncoded(), QCryptographicHash::Sha256).toHex());
        QFile cached(file);
        // The file must be open for its time to be set. ReadWrite keeps the content, where
        // WriteOnly alone would empty it.
        QVERIFY(cached.open(QIODevice::ReadWrite));
        QVERIFY(cached.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600 * hours), QFileDevice::FileModificationTime));
    }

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
        // The bound is 10 bytes: two pictures of 4 bytes fit, and a third makes 12, so one has to
        // go.
        const MediaDiskCache cache(dir.filePath(QStringLiteral("images")), 10);
        QVERIFY(cache.write(address("a"), "aaaa"));
        usedHoursAgo(dir, "a", 3);
        QVERIFY(cache.write(address("b"), "bbbb"));
        usedHoursAgo(dir, "b", 2);
        // Reading moves "a" from three hours ago to now, which leaves "b", at two hours, as the
        // oldest. Without that refresh the next write would drop "a".
        QVERIFY(cache.read(address("a"))); // now the most recent
        QVERIFY(cache.write(address("c"), "cccc"));
        QVERIFY(!cache.read(address("b")));
        QCOMPARE(cache.read(address("a")), QByteArray("aaaa"));
        QCOMPARE(cache.read(address("c")), QByteArray("cccc"));
        // At 11 bytes this is over the bound on its own: the write still reports success, but the
        // picture is not kept.
        QVERIFY(cache.write(address("huge"), QByteArray(11, 'h')));
        QVERIFY(!cache.read(address("huge")));
    }
};

QTEST_GUILESS_MAIN(TestMediaDiskCache)
#include "tst_media_disk_cache.moc"
