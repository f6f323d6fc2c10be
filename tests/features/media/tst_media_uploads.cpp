// The upload entries of the rooms over a recording backend, the file names
// sent, and the bound of the decrypted-media cache.

#include "features/chat/chat_test_support.h"
#include "features/chat/presentation/providers/chat_providers.h"
#include "features/media/data/decrypted_media_cache.h"
#include "features/media/data/media_repository_impl.h"
#include "features/media/presentation/providers/media_providers.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <QCoro/QCoroSignal>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// Runs the upload notifier in a provider container whose chat backends are replaced by recording
// ones, and follows each upload through the entry of its room. A call passes from the notifier to
// the backend chosen by room id, which records it, may wait at a gate, and then fails or ends. A
// gate has to be closed before the upload it should hold and opened after it. The last two tests
// need no backend: they call the file-name function and the cache directly.
const QString matrixRoom = QStringLiteral("!media:localhost");
const QString sessionRoom = QStringLiteral("sess_05abcdef");
const QString unknownRoom = QStringLiteral("!gone:localhost");

// What a send waits for.
class Gate : public QObject
{
    Q_OBJECT

public:
    void open() { Q_EMIT opened(); }

Q_SIGNALS:
    void opened();
};

// Image and file sends that wait until the test opens their file's gate.
class GatedBackend : public RecordingBackend
{
public:
    GatedBackend() : RecordingBackend(matrixCapabilities) {}

    QCoro::Task<> sendImage(const QString &roomId, const QString &path) override { return pass(QStringLiteral("sendImage ") + roomId, path); }
    QCoro::Task<> sendFile(const QString &roomId, const QString &path) override { return pass(QStringLiteral("sendFile ") + roomId, path); }

    // Sends of `path` wait for open(path).
    void close(const QString &path) { m_gates.insert(path, std::make_shared<Gate>()); }
    // The path must have been closed first. Opening is deferred to the event loop, so it takes
    // effect only once the test waits or polls. The signal is not remembered: a send that reaches
    // the gate afterwards waits for another opening.
    void open(const QString &path)
    {
        std::shared_ptr<Gate> gate = m_gates.value(path);
        QTimer::singleShot(0, gate.get(), &Gate::open);
    }

private:
    // The strings are taken by value because a coroutine keeps its parameters in its frame, while
    // references could dangle once it is suspended.
    QCoro::Task<> pass(QString call, QString path)
    {
        // Recorded before the wait, so the number of calls counts sends begun, not sends finished.
        calls.append(call + QLatin1Char(' ') + path);
        // A path that was not closed has no gate and goes straight through. The local pointer
        // keeps the gate alive while the send is suspended on it.
        if (std::shared_ptr<Gate> gate = m_gates.value(path))
            co_await qCoro(gate.get(), &Gate::opened);
        // Looked at after the gate, so a failure set during the wait still counts. It stays set
        // for later sends until the test resets it.
        if (failure)
            throw *failure;
    }

    QHash<QString, std::shared_ptr<Gate>> m_gates;
};

} // namespace

class TestMediaUploads : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ProviderContainer> m_container;
    std::shared_ptr<GatedBackend> m_matrix;
    std::shared_ptr<RecordingBackend> m_session;

    std::shared_ptr<MediaUploadNotifier> uploads() { return m_container->read(mediaUploadNotifierProvider); }
    // A snapshot taken at the call, empty when the room has no upload; polling has to call this
    // again each time.
    std::optional<MediaUpload> entry(const QString &roomId) { return uploads()->upload(roomId); }

private Q_SLOTS:
    void init()
    {
        // Everything is rebuilt before each test and data row, so calls, gates and failures do not
        // carry over.
        m_container = std::make_unique<ProviderContainer>();
        m_matrix = std::make_shared<GatedBackend>();
        m_session = std::make_shared<RecordingBackend>(sessionCapabilities);
        // Converted to the base pointer first, so that the branches of the conditional below share
        // one type.
        std::shared_ptr<ChatBackend> matrix = m_matrix;
        std::shared_ptr<ChatBackend> session = m_session;
        // A room that is neither of the two gets a null backend, which is what the unknown room
        // row relies on.
        m_container->overrideWith(chatBackendProvider, [matrix, session](Ref &, const QString &roomId) {
            return roomId == matrixRoom ? matrix : roomId == sessionRoom ? session : std::shared_ptr<ChatBackend>();
        });
    }

    void cleanup() { m_container.reset(); }

    void refusesWhatTheRoomCannotTake_data()
    {
        QTest::addColumn<QString>("roomId");
        QTest::addColumn<bool>("image");
        QTest::addColumn<QString>("reason");
        QTest::newRow("image into a Session conversation") << sessionRoom << true << QStringLiteral("Images cannot be sent in this conversation");
        QTest::newRow("file into a Session conversation") << sessionRoom << false << QStringLiteral("Files cannot be sent in this conversation");
        QTest::newRow("unknown room") << unknownRoom << false << QStringLiteral("Unknown room ") + unknownRoom;
    }

    void refusesWhatTheRoomCannotTake()
    {
        QFETCH(QString, roomId);
        QFETCH(bool, image);
        QFETCH(QString, reason);
        const QString path = QStringLiteral("/tmp/pictures/cat.png");
        if (image)
            uploads()->uploadImage(roomId, path);
        else
            uploads()->uploadFile(roomId, path);
        // The entry is tested before it is read, since there may be none yet while polling.
        QTRY_VERIFY_WITH_TIMEOUT(entry(roomId) && entry(roomId)->status == MediaUploadStatus::Error, 20000);
        QCOMPARE(entry(roomId)->error, reason);
        // Even a refused upload carries its file name, so the error can be shown with it.
        QCOMPARE(entry(roomId)->fileName, QStringLiteral("cat.png"));
        // The refusal comes before the backend is reached, and it leaves other rooms without an
        // entry.
        QVERIFY(m_session->calls.isEmpty());
        QVERIFY(!entry(matrixRoom));
    }

    void showsDoneOnlyAfterTheSendThenClears()
    {
        const QString path = QStringLiteral("/tmp/report.pdf");
        m_matrix->close(path);
        QList<MediaUploadStatus> seen;
        QList<double> progress;
        // The change that clears the entry is announced too, but finds nothing to read and is
        // skipped; hence two states are expected below, not three.
        connect(uploads().get(), &MediaUploadNotifier::uploadChanged, this, [&](const QString &roomId) {
            if (const std::optional<MediaUpload> upload = entry(roomId)) {
                seen.append(upload->status);
                progress.append(upload->progress);
            }
        });
        uploads()->uploadFile(matrixRoom, path);
        // The entry exists as soon as uploadFile returns, before the event loop has run.
        QCOMPARE(entry(matrixRoom)->status, MediaUploadStatus::Uploading);
        // A plain file upload gets the generic type, although this name ends in .pdf.
        QCOMPARE(entry(matrixRoom)->mimeType, QStringLiteral("application/octet-stream"));
        QCOMPARE(*m_container->read(mediaUploadProvider, matrixRoom), *entry(matrixRoom));
        // Lets the event loop run, so that a Done set too early would show.
        QTest::qWait(50);
        QCOMPARE(entry(matrixRoom)->status, MediaUploadStatus::Uploading); // the send has not ended
        m_matrix->open(path);
        QTRY_VERIFY_WITH_TIMEOUT(!entry(matrixRoom), 30000);
        QCOMPARE(seen, (QList<MediaUploadStatus>{MediaUploadStatus::Uploading, MediaUploadStatus::Done}));
        QCOMPARE(progress, (QList<double>{0.0, 1.0}));
        QVERIFY(!m_container->read(mediaUploadProvider, matrixRoom));
        QCOMPARE(m_matrix->calls, QStringList{QStringLiteral("sendFile %1 %2").arg(matrixRoom, path)});
    }

    void keepsAFailureUntilARetrySucceeds()
    {
        m_matrix->failure = ChatError(ChatError::Kind::SendFailed, QStringLiteral("The server is on fire"));
        uploads()->uploadImage(matrixRoom, QStringLiteral("C:\\Users\\me\\dog.jpg"));
        QTRY_VERIFY_WITH_TIMEOUT(entry(matrixRoom) && entry(matrixRoom)->status == MediaUploadStatus::Error, 20000);
        QCOMPARE(entry(matrixRoom)->error, QStringLiteral("The server is on fire"));
        QCOMPARE(entry(matrixRoom)->fileName, QStringLiteral("dog.jpg"));
        // Waits half a second past the time a finished upload stays shown, so a failure cleared by
        // the same timer would be gone by now.
        QTest::qWait(MediaUploadNotifier::doneShownMs + 500);
        QCOMPARE(entry(matrixRoom)->status, MediaUploadStatus::Error); // kept
        m_matrix->failure.reset();
        uploads()->retry(matrixRoom);
        QTRY_VERIFY_WITH_TIMEOUT(!entry(matrixRoom), 30000);
        QCOMPARE(m_matrix->calls.size(), 2);
        // The retry sends the full path again; only the displayed name was shortened.
        QCOMPARE(m_matrix->calls.last(), QStringLiteral("sendImage %1 C:\\Users\\me\\dog.jpg").arg(matrixRoom));
        uploads()->retry(matrixRoom); // nothing failed: nothing to send
        QCOMPARE(m_matrix->calls.size(), 2);
    }

    // A failure can be put away; a running upload cannot.
    void dismissesOnlyAFailure()
    {
        m_matrix->failure = ChatError(ChatError::Kind::SendFailed, QStringLiteral("Too large"));
        uploads()->uploadFile(matrixRoom, QStringLiteral("/tmp/huge.iso"));
        QTRY_VERIFY_WITH_TIMEOUT(entry(matrixRoom) && entry(matrixRoom)->status == MediaUploadStatus::Error, 20000);
        uploads()->dismiss(matrixRoom);
        QVERIFY(!entry(matrixRoom));
        // Without this reset the slow upload below would fail as well, and its entry would stay.
        m_matrix->failure.reset();

        const QString path = QStringLiteral("/tmp/slow.pdf");
        m_matrix->close(path);
        uploads()->uploadFile(matrixRoom, path);
        uploads()->dismiss(matrixRoom);
        QCOMPARE(entry(matrixRoom)->status, MediaUploadStatus::Uploading);
        m_matrix->open(path);
        QTRY_VERIFY_WITH_TIMEOUT(!entry(matrixRoom), 30000);
    }

    void anEarlierUploadLeavesTheLaterOneAlone()
    {
        const QString first = QStringLiteral("/tmp/first.bin");
        const QString second = QStringLiteral("/tmp/second.bin");
        m_matrix->close(first);
        m_matrix->close(second);
        uploads()->uploadFile(matrixRoom, first);
        // The second upload takes over the room's entry while the first send is still held.
        uploads()->uploadFile(matrixRoom, second);
        m_matrix->open(first);
        QTRY_COMPARE_WITH_TIMEOUT(m_matrix->calls.size(), 2, 20000);
        // Time for the end of the first send to arrive; it must neither mark the second entry as
        // done nor clear it.
        QTest::qWait(200);
        QCOMPARE(entry(matrixRoom)->fileName, QStringLiteral("second.bin"));
        QCOMPARE(entry(matrixRoom)->status, MediaUploadStatus::Uploading);
        m_matrix->open(second);
        // Done is visible only for a while before the entry clears, so the polling has to catch it
        // within that time.
        QTRY_VERIFY_WITH_TIMEOUT(entry(matrixRoom) && entry(matrixRoom)->status == MediaUploadStatus::Done, 20000);
    }

    void namesTheFileByItsLastSegment_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("slashes") << QStringLiteral("/home/me/notes.txt") << QStringLiteral("notes.txt");
        QTest::newRow("backslashes") << QStringLiteral("C:\\Users\\me\\notes.txt") << QStringLiteral("notes.txt");
        // Whichever separator comes last counts: cutting at slashes alone would leave
        // "inner\notes.txt".
        QTest::newRow("both") << QStringLiteral("/mnt/share\\docs/inner\\notes.txt") << QStringLiteral("notes.txt");
        QTest::newRow("bare") << QStringLiteral("notes.txt") << QStringLiteral("notes.txt");
    }

    void namesTheFileByItsLastSegment()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        QCOMPARE(MediaRepositoryImpl::fileNameOf(path), name);
    }

    void theDecryptedCacheDropsTheLeastRecentlyUsed()
    {
        DecryptedMediaCache cache(10);
        cache.insert(QStringLiteral("mxc://a"), QByteArray(4, 'a'));
        cache.insert(QStringLiteral("mxc://b"), QByteArray(4, 'b'));
        // This lookup also marks a as recently used, which leaves b as the oldest.
        QVERIFY(cache.find(QStringLiteral("mxc://a")));
        // The limit is 10 bytes: 4 + 4 + 4 makes 12, so b is dropped and 8 remain.
        cache.insert(QStringLiteral("mxc://c"), QByteArray(4, 'c'));
        QVERIFY(!cache.find(QStringLiteral("mxc://b")));
        QCOMPARE(*cache.find(QStringLiteral("mxc://a")), QByteArray(4, 'a'));
        QCOMPARE(*cache.find(QStringLiteral("mxc://c")), QByteArray(4, 'c'));
        // Replacing an entry takes its old size off first: 8 - 4 + 2 = 6.
        cache.insert(QStringLiteral("mxc://a"), QByteArray(2, 'A'));
        QCOMPARE(cache.size(), 6);
        // At 11 bytes it exceeds the whole limit, so it is not kept, and nothing is evicted to
        // make room for it.
        cache.insert(QStringLiteral("mxc://huge"), QByteArray(11, 'h'));
        QVERIFY(!cache.find(QStringLiteral("mxc://huge")));
        QCOMPARE(cache.size(), 6);
    }
};

QTEST_GUILESS_MAIN(TestMediaUploads)
#include "tst_media_uploads.moc"
