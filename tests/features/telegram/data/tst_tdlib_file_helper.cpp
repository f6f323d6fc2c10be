// Downloads of TDLib files over the stand-in world: progress, a bounded
// number at a time, and the files that are refused (outside TDLib's folder,
// not what their type says, not downloaded, malformed answers).

#include "features/accounts/account_test_support.h"
#include "features/telegram/data/tdlib_file_helper.h"
#include "features/telegram/world/signed_in_client.h"
#include "features/telegram/world/world_fixture.h"

#include <QFile>
#include <QJsonArray>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <sys/stat.h>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

QJsonObject fixture(const QString &outside)
{
    QJsonArray files{storedFile(1, "photo.jpg", "jpeg"), storedFile(2, "voice.ogg", "ogg"), storedFile(3, "fake.jpg", "text"),
                     storedFile(4, "outside.jpg", "jpeg", {{"path", outside}}), storedFile(5, "anything.bin", "text"), storedFile(6, "sticker.tgs", "tgs")};
    for (int id = 10; id < 16; ++id)
        files.append(storedFile(id, QString("slow%1.jpg").arg(id), "jpeg"));
    return {{"files", files},
            {"accounts", QJsonArray{QJsonObject{{"phone", "+15550001111"}, {"user", QJsonObject{{"id", 777000123}, {"first_name", "Ada"}}}}}}};
}

std::optional<QString> download(TdLibFileHelper &files, qint64 id, const QString &mimetype)
{
    return QCoro::waitFor(files.downloadFile(id, mimetype));
}

std::optional<QString> accept(const TdLibFileHelper &files, const QString &path, const QString &mimetype)
{
    return QCoro::waitFor(files.accepted(path, mimetype));
}

// Every thread of the global pool, held until the end of its life: work
// given to the pool meanwhile waits.
class HeldThreadPool
{
public:
    HeldThreadPool()
    {
        for (int i = 0; i < m_threads; ++i)
            QThreadPool::globalInstance()->start([release = m_release] { release->acquire(); });
    }
    ~HeldThreadPool() { m_release->release(m_threads); }

private:
    const int m_threads = QThreadPool::globalInstance()->maxThreadCount();
    const std::shared_ptr<QSemaphore> m_release = std::make_shared<QSemaphore>();
};

} // namespace

class TdLibFileHelperTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QTemporaryDir> m_elsewhere;
    std::unique_ptr<TelegramWorld> m_world;
    std::shared_ptr<TdLibClient> m_client;
    // One for the whole run: the log keeps writing to it.
    WarningLog m_warnings;

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_elsewhere = std::make_unique<QTemporaryDir>();
        QFile outside(m_elsewhere->filePath("outside.jpg"));
        QVERIFY(outside.open(QIODevice::WriteOnly));
        outside.write(QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(64, 'x'));
        outside.close();
        m_world = std::make_unique<TelegramWorld>(fixture(outside.fileName()));
        m_world->install();
        m_client = signedInClient(*m_world, m_dir->path(), QStringLiteral("+15550001111"));
        m_warnings.clear();
    }

    void cleanup()
    {
        m_client.reset();
        m_world.reset();
    }

    // A download asks TDLib once, synchronously, with the long time-out, and
    // follows the file's progress to its end.
    void downloadsWithProgress()
    {
        TdLibFileHelper files(m_client, m_dir->path());
        QSignalSpy progress(&files, &TdLibFileHelper::progress);
        const std::optional<QString> path = download(files, 1, "image/jpeg");
        QCOMPARE(path.value_or("<none>"), m_dir->path() + "/files/photo.jpg");
        const QJsonObject request = FakeTdJson::instance().sent().last();
        QCOMPARE(request.value("@type").toString(), QStringLiteral("downloadFile"));
        QCOMPARE(request.value("synchronous").toBool(), true);
        QCOMPARE(request.value("priority").toInt(), 16);
        QTRY_COMPARE(progress.size(), 2);
        QCOMPARE(progress.at(0).at(0).toLongLong(), 1);
        QVERIFY(progress.at(0).at(1).toLongLong() < progress.at(1).at(1).toLongLong());
        QCOMPARE(progress.at(1).at(1).toLongLong(), progress.at(1).at(2).toLongLong());
        QCOMPARE(download(files, 2, "audio/ogg").value_or("<none>"), m_dir->path() + "/files/voice.ogg");
        QCOMPARE(download(files, 6, "application/x-tgsticker").value_or("<none>"), m_dir->path() + "/files/sticker.tgs");
        QCOMPARE(download(files, 5, "").value_or("<none>"), m_dir->path() + "/files/anything.bin");
    }

    // Many downloads at once: never more than the bound in flight, and every
    // one ends.
    void boundedInFlight()
    {
        m_world->setDownloadDelay(150);
        TdLibFileHelper files(m_client, m_dir->path());
        std::vector<QCoro::Task<std::optional<QString>>> downloads;
        for (int id = 10; id < 16; ++id)
            downloads.push_back(files.downloadFile(id, "image/jpeg"));
        QTRY_COMPARE(m_world->downloadsAsked().size(), TdLibFileHelper::maxInFlight);
        QTest::qWait(50);
        QCOMPARE(m_world->downloadsAsked().size(), TdLibFileHelper::maxInFlight);
        QCOMPARE(files.inFlight(), TdLibFileHelper::maxInFlight);
        for (auto &task : downloads)
            QVERIFY(QCoro::waitFor(std::move(task)).has_value());
        QCOMPARE(m_world->downloadsAsked().size(), 6);
        QCOMPARE(files.inFlight(), 0);
    }

    // What a download or TDLib's JSON may name that must not be shown.
    void refusedFiles_data()
    {
        QTest::addColumn<qint64>("fileId");
        QTest::addColumn<QString>("mimetype");
        QTest::addColumn<QString>("warning");
        QTest::newRow("a file outside TDLib's folder") << qint64(4) << "image/jpeg" << "outside TDLib's files directory";
        QTest::newRow("text posing as a photo") << qint64(3) << "image/jpeg" << "is not image/jpeg";
        QTest::newRow("a photo posing as a voice note") << qint64(1) << "audio/ogg" << "is not audio/ogg";
        QTest::newRow("a photo posing as an animated sticker") << qint64(1) << "application/x-tgsticker" << "is not application/x-tgsticker";
        QTest::newRow("a file TDLib does not know") << qint64(99) << "image/jpeg" << "Failed to download file 99";
    }

    void refusedFiles()
    {
        QFETCH(qint64, fileId);
        QFETCH(QString, mimetype);
        QFETCH(QString, warning);
        TdLibFileHelper files(m_client, m_dir->path());
        QVERIFY(!download(files, fileId, mimetype));
        QVERIFY(m_warnings.contains(warning));
    }

    // Paths as TDLib's JSON may name them, checked before anything shows.
    void acceptedPaths()
    {
        TdLibFileHelper files(m_client, m_dir->path());
        QVERIFY(QDir().mkpath(m_dir->filePath("photos")));
        QFile picture(m_dir->filePath("photos/a.png"));
        QVERIFY(picture.open(QIODevice::WriteOnly));
        picture.write("\x89PNG\r\n\x1A\nrest");
        picture.close();
        QVERIFY(QFile::link(m_elsewhere->filePath("outside.jpg"), m_dir->filePath("photos/link.jpg")));
        QCOMPARE(accept(files, m_dir->filePath("photos/a.png"), "image/jpeg").value_or("<none>"), m_dir->filePath("photos/a.png"));
        QVERIFY(!accept(files, m_dir->filePath("photos/link.jpg"), "image/jpeg"));
        QVERIFY(!accept(files, m_dir->filePath("photos/../../elsewhere.jpg"), "image/jpeg"));
        QVERIFY(!accept(files, m_dir->filePath("photos/missing.jpg"), "image/jpeg"));
        QVERIFY(QDir().mkpath(m_dir->filePath("photosx")));
        QVERIFY(QFile::copy(m_dir->filePath("photos/a.png"), m_dir->filePath("photosx/a.png")));
        QVERIFY(!accept(TdLibFileHelper(m_client, m_dir->filePath("photos")), m_dir->filePath("photosx/a.png"), "image/png"));
        // A FIFO named as a picture, or as anything, is refused without
        // waiting for a writer that never comes.
        const QByteArray pipe = QFile::encodeName(m_dir->filePath("photos/pipe.jpg"));
        QCOMPARE(mkfifo(pipe.constData(), 0600), 0);
        QVERIFY(!accept(files, QString::fromLocal8Bit(pipe), "image/jpeg"));
        QVERIFY(!accept(files, QString::fromLocal8Bit(pipe), QString()));
        QVERIFY(!accept(files, m_dir->path(), QString()));
        QCOMPARE(m_warnings.lines().size(), 7);
    }

    // The checks touch the file system, which may take any time: they run on
    // a worker thread, and the caller goes on meanwhile.
    void checksFilesOffTheCallingThread()
    {
        TdLibFileHelper files(m_client, m_dir->path());
        QFile picture(m_dir->filePath("a.png"));
        QVERIFY(picture.open(QIODevice::WriteOnly));
        picture.write("\x89PNG\r\n\x1A\nrest");
        picture.close();
        std::optional<QCoro::Task<std::optional<QString>>> checking;
        {
            const HeldThreadPool held;
            checking.emplace(files.accepted(picture.fileName(), "image/png"));
            QVERIFY(!checking->isReady());
        }
        QCOMPARE(QCoro::waitFor(std::move(*checking)).value_or("<none>"), picture.fileName());
    }
};

QTEST_GUILESS_MAIN(TdLibFileHelperTest)
#include "tst_tdlib_file_helper.moc"
