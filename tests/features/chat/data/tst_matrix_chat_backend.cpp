/*
 * Runs the backend over two real database files in one temporary directory: the app's database
 * behind the emoji repository, and a client store behind the Matrix client. The test methods share
 * the single set of objects that initTestCase builds, and the emoji it inserts decide the expected
 * HTML. The data rows send a text through buildEmojiMessage; the last test uses a room id that was
 * never synced.
 */
#include "features/chat/data/matrix_chat_backend.h"
#include "features/chat/domain/chat_error.h"
#include "matrix/store/client_store.h"

#include "database/database_test_support.h"

#include <QTemporaryDir>
#include <QTest>

using namespace ostrel;
using ostrel::testing::await;

// The Matrix backend's own work before anything is sent: custom-emoji
// shortcodes of the local collection turned into inline images, and rooms
// the client does not know refused.
class MatrixChatBackendTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared after m_dir, so it is destroyed before the directory and its files are removed.
    std::unique_ptr<OstrelDatabase> m_database;
    std::shared_ptr<matrix::MatrixClient> m_client;
    std::unique_ptr<MatrixChatBackend> m_backend;

    // Each call makes a pack of its own, so the same shortcode can be added twice without sharing
    // a pack.
    void addEmoji(const QString &shortcode, std::optional<QString> mxcUrl)
    {
        const qint64 pack = await(m_database->emojiDao().insertPack({.name = QStringLiteral("Pack"), .source = QStringLiteral("local")}));
        await(m_database->emojiDao().insertEmoji({.packId = pack,
                                                  .shortcode = shortcode,
                                                  .localPath = QStringLiteral("/emoji/") + shortcode + QStringLiteral(".png"),
                                                  .mxcUrl = mxcUrl,
                                                  .mimeType = QStringLiteral("image/png"),
                                                  .usage = QStringLiteral("both")}));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_database = std::make_unique<OstrelDatabase>(m_dir.filePath(QStringLiteral("app.sqlite")));
        auto emoji = std::make_shared<EmojiRepository>(m_database->emojiDao());
        auto store = await(matrix::ClientStore::open(m_dir.filePath(QStringLiteral("client.sqlite")), QStringLiteral("client")));
        m_client = std::make_shared<matrix::MatrixClient>(QStringLiteral("client"), store);
        m_backend = std::make_unique<MatrixChatBackend>(m_client, emoji, nullptr);
        addEmoji(QStringLiteral("cat"), QStringLiteral("mxc://hs/cat"));
        addEmoji(QStringLiteral("cat"), QStringLiteral("mxc://hs/second-cat"));
        addEmoji(QStringLiteral("draft"), std::nullopt);
    }

    void cleanupTestCase()
    {
        // The backend holds the client and the emoji repository over the database, so it goes
        // before either is shut down.
        m_backend.reset();
        await(m_client->dispose());
        m_database->close();
    }

    void expandsShortcodes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("html"); // "-" when the text goes out plain

        const QString cat = QStringLiteral("<img data-mx-emoticon src=\"mxc://hs/cat\" alt=\":cat:\" title=\"cat\" height=\"32\" />");
        QTest::newRow("no shortcode") << "hello: world" << "-";
        QTest::newRow("unknown shortcode") << "hello :dog:" << "-";
        QTest::newRow("twice, first emoji wins") << ":cat: and :cat:" << cat + QStringLiteral(" and ") + cat;
        QTest::newRow("text is escaped") << "<b>1 < 2</b> :cat:\nbye" << QStringLiteral("&lt;b&gt;1 &lt; 2&lt;/b&gt; ") + cat + QStringLiteral("<br>bye");
        // A known shortcode without an address still yields a built message, with the shortcode
        // left as text; the unknown :dog: yields none, hence "-" there.
        QTest::newRow("emoji without content address") << "so :draft:" << "so :draft:";
        // The "ä" ends the match, so ":cät:" stays as typed while the scan still finds the ":cat:"
        // after it.
        QTest::newRow("ASCII word characters only") << ":cät: :cat:" << QStringLiteral(":cät: ") + cat;
    }

    void expandsShortcodes()
    {
        QFETCH(QString, text);
        QFETCH(QString, html);
        const std::optional<QString> built = await(m_backend->buildEmojiMessage(text));
        QCOMPARE(built.value_or(QStringLiteral("-")), html);
    }

    void refusesRoomsTheClientDoesNotKnow()
    {
        QVERIFY(m_backend->supports(ChatCapability::Encryption));
        QVERIFY(!m_backend->supports(ChatCapability::SendAnimation));
        const QString unknown = QStringLiteral("!unknown:hs");
        // The exception surfaces through await, so the call has to be awaited inside the macro.
        QVERIFY_THROWS_EXCEPTION(ChatError, await(m_backend->sendText(unknown, QStringLiteral("hi"))));
        QVERIFY_THROWS_EXCEPTION(ChatError, await(m_backend->repository().forwardMessage(unknown, MessageDisplay())));
        // Nothing to do there, and nothing goes wrong.
        await(m_backend->repository().markAsRead(unknown));
        // Nothing is compared here: an exception that escapes await is what would fail the test.
        await(m_backend->sendAnimation(unknown, QStringLiteral("/a.gif"), 1, 1));
    }
};

QTEST_GUILESS_MAIN(MatrixChatBackendTest)
#include "tst_matrix_chat_backend.moc"
