// GIF search over the stand-in world, through the program's own Telegram
// client: the saved GIFs, a search and its thumbnails, the latest search
// winning over an earlier one that answers later, a GIF sent into a chat,
// sends that fail saying why, the picker's pause before it searches, and
// when the sticker picker offers its GIF tab.

#include "app/protocol_registration.h"
#include "database/database_test_support.h"
#include "features/accounts/account_test_support.h"
#include "features/chat/presentation/providers/chat_providers.h"
#include "features/emoji/presentation/providers/gif_picker_state.h"
#include "features/emoji/presentation/providers/sticker_picker_state.h"
#include "features/telegram/presentation/providers/telegram_providers.h"
#include "features/telegram/world/signed_in_accounts.h"
#include "features/rooms/domain/conversation_key.h"

#include <QAbstractItemModelTester>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <list>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

const QString account = QStringLiteral("tg_777000941");
const QString chat = ConversationKey::of(QStringLiteral("telegram"), account, QStringLiteral("tg_101"));

QJsonObject gif(int animation, int thumbnail = 0)
{
    QJsonObject object{{"animation", animation}, {"width", 320}, {"height", 240}};
    if (thumbnail)
        object.insert("thumbnail", thumbnail);
    return object;
}

// Saved GIFs 1 and 2; "cat" finds 4 and 5 at once, "ca" finds 3 after a
// while, "gone" finds 6, whose file TDLib cannot download.
QJsonObject fixture()
{
    QJsonArray files;
    for (int id = 1; id <= 5; ++id) {
        files.append(QJsonObject{{"id", id}, {"name", QString("animation%1.mp4").arg(id)}, {"kind", "mp4"}});
        files.append(QJsonObject{{"id", 10 + id}, {"name", QString("thumb%1.png").arg(id)}, {"kind", "png"}});
    }
    const QJsonArray searches{QJsonObject{{"query", "ca"}, {"delay_ms", 1500}, {"results", QJsonArray{gif(3, 13)}}},
                              QJsonObject{{"query", "cat"}, {"results", QJsonArray{gif(4, 14), gif(5)}}},
                              QJsonObject{{"query", "gone"}, {"results", QJsonArray{gif(6)}}}};
    const QJsonObject grace{{"id", 101}, {"kind", "private"}, {"user_id", 101}, {"title", "Grace"},
                            {"messages", QJsonArray{QJsonObject{{"id", 1}, {"from", 101}, {"date", 1766000000}, {"text", "Send me a cat"}}}}};
    return {{"users", QJsonArray{QJsonObject{{"id", 101}, {"first_name", "Grace"}}}},
            {"files", files},
            {"gif_bot", QJsonObject{{"username", "gif"}, {"user_id", 5000}}},
            {"saved_animations", QJsonArray{gif(1, 11), gif(2, 12)}},
            {"gif_searches", searches},
            {"accounts", QJsonArray{QJsonObject{{"phone", "+15550009411"}, {"user", QJsonObject{{"id", 777000941}, {"first_name", "Ada"}}},
                                                {"chats", QJsonArray{grace}}}}}};
}

QList<qint64> idsOf(const GifResults &results)
{
    QList<qint64> ids;
    for (const GifResult &result : results)
        ids << result.id;
    return ids;
}

} // namespace

class GifSearchTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<TelegramWorld> m_world;
    std::shared_ptr<TelegramClientManager> m_manager;
    // Kept to the end of the run: values they drop are deleted later.
    std::list<std::unique_ptr<ProviderContainer>> m_containers;
    ProviderContainer *m_container = nullptr;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
    QStringList m_log;

    std::shared_ptr<GifSearchNotifier> gifs() { return m_container->read(gifSearchProvider); }

    bool logged(const QString &part) const
    {
        return std::any_of(m_log.begin(), m_log.end(), [&](const QString &line) { return line.contains(part); });
    }

    // A container of the program's providers, with Telegram signed in
    // unless told otherwise.
    void start(bool withTelegram)
    {
        static int run = 0;
        m_containers.push_back(containerOver(m_dir.filePath(QStringLiteral("app%1.sqlite").arg(++run))));
        m_container = m_containers.back().get();
        m_container->overrideWith(tdLibFfiProvider, [](Ref &) { return FakeTdJson::instance().binding(); });
        registerProtocols(*m_container);
        if (withTelegram) {
            m_manager = m_container->read(telegramClientManagerProvider);
            await(m_manager->restoreClient(telegramAccount(account)));
            m_container->invalidate(startedTelegramClientManagerProvider);
        }
        m_tester = std::make_unique<QAbstractItemModelTester>(gifs()->resultsModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    }

    QString filesFolder() const { return TdLibDirectories::account(account) + "/files/"; }

private Q_SLOTS:
    void initTestCase()
    {
        setupLogging([this](const QString &text) { m_log.append(text); });
        QDir(supportDirectory()).removeRecursively();
        QVERIFY(QDir().mkpath(supportDirectory()));
        signedInBefore(account, "+15550009411");
    }

    void init()
    {
        QDir(filesFolder()).removeRecursively();
        m_world = std::make_unique<TelegramWorld>(fixture());
        m_world->install();
        m_log.clear();
    }

    void cleanup()
    {
        m_tester.reset();
        if (m_manager)
            await(m_manager->disposeAll());
        m_manager.reset();
        m_world.reset();
    }

    // The saved GIFs, then a search, each list shown at once and its
    // thumbnails patched in one by one; a blank search brings the saved
    // GIFs back.
    void savedAndSearchedGifs()
    {
        start(true);
        await(gifs()->loadSaved());
        QCOMPARE(idsOf(gifs()->state().results), QList<qint64>({1, 2}));
        QCOMPARE(gifs()->query(), QString());
        QVERIFY(!gifs()->isLoading());
        QTRY_COMPARE(gifs()->state().results.at(1).thumbnailPath.value_or(""), filesFolder() + "thumb2.png");
        QCOMPARE(gifs()->state().results.at(0).thumbnailPath.value_or(""), filesFolder() + "thumb1.png");
        QTRY_VERIFY(logged("Thumbnails: 0 on disk, 2 downloaded, 0 failed, 0 stale, 0 missing ID (of 2)"));
        QCOMPARE(gifs()->resultsModel()->index(0).data(GifResultListModel::PreviewRole).toInt(), int(GifResultListModel::Preview::Image));

        await(gifs()->search("cat"));
        QCOMPARE(idsOf(gifs()->state().results), QList<qint64>({4, 5}));
        QCOMPARE(gifs()->query(), QStringLiteral("cat"));
        QTRY_VERIFY(logged("Thumbnails: 0 on disk, 1 downloaded, 0 failed, 0 stale, 1 missing ID (of 2)"));
        QCOMPARE(gifs()->state().results.at(0).thumbnailPath.value_or(""), filesFolder() + "thumb4.png");

        await(gifs()->search("  "));
        QCOMPARE(idsOf(gifs()->state().results), QList<qint64>({1, 2}));
        QCOMPARE(gifs()->query(), QString());
        QTRY_VERIFY(logged("Thumbnails: 2 on disk, 0 downloaded"));
    }

    // A slow search answering after a later one is dropped: the later
    // results stay, and the earlier list downloads no thumbnail.
    void aStaleAnswerIsDropped()
    {
        start(true);
        auto slow = gifs()->search("ca");
        auto fast = gifs()->search("cat");
        await(std::move(fast));
        QCOMPARE(idsOf(gifs()->state().results), QList<qint64>({4, 5}));
        QVERIFY(!gifs()->isLoading());
        await(std::move(slow));
        QVERIFY(logged("Dropped the answer of an earlier GIF search (1 results)"));
        QCOMPARE(idsOf(gifs()->state().results), QList<qint64>({4, 5}));
        QCOMPARE(gifs()->query(), QStringLiteral("cat"));
        QVERIFY(!m_world->downloadsAsked().contains(13));
    }

    // A tapped GIF is downloaded and goes into the chat as an animation of
    // its size.
    void sendsIntoTheChat()
    {
        start(true);
        m_container->read(chatBackendProvider, chat)->ensureTimeline(chat);
        QTRY_VERIFY(m_container->read(timelineProvider, chat) && m_container->read(timelineProvider, chat)->count() == 1);
        await(gifs()->search("cat"));
        QSignalSpy states(gifs().get(), &GifSearchNotifier::stateChanged);
        const std::optional<QString> failure = await(gifs()->sendGif(chat, gifs()->state().results.at(0)));
        QVERIFY2(!failure, qPrintable(failure.value_or("")));
        QVERIFY(!gifs()->isSending());
        QVERIFY(!states.isEmpty());
        const QJsonObject sent = m_world->requestsOf("sendMessage").last().second;
        QCOMPARE(sent.value("chat_id").toInteger(), 101);
        QCOMPARE(sent.value("input_message_content").toObject(),
                 QJsonObject({{"@type", "inputMessageAnimation"},
                              {"animation", QJsonObject{{"@type", "inputAnimation"},
                                                        {"animation", QJsonObject{{"@type", "inputFileLocal"}, {"path", filesFolder() + "animation4.mp4"}}},
                                                        {"width", 320}, {"height", 240}}}}));
        QTRY_COMPARE(m_container->read(timelineProvider, chat)->count(), 2);
    }

    // A send that fails says why, in words for the user.
    void failedSends_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("roomId");
        QTest::addColumn<QString>("refusal");
        QTest::addColumn<QString>("failure");
        QTest::newRow("the animation cannot be downloaded") << "gone" << chat << "" << "The GIF could not be downloaded. Tap it to try again.";
        QTest::newRow("Telegram refuses the message") << "cat" << chat << "PEER_FLOOD" << "The GIF was not sent: PEER_FLOOD. Tap it to try again.";
        QTest::newRow("a room without animations") << "cat" << "!room:example.org" << "" << "GIFs cannot be sent into this room.";
    }

    void failedSends()
    {
        QFETCH(QString, query);
        QFETCH(QString, roomId);
        QFETCH(QString, refusal);
        QFETCH(QString, failure);
        start(true);
        m_container->read(chatBackendProvider, chat)->ensureTimeline(chat);
        QTRY_VERIFY(m_container->read(timelineProvider, chat)->count() == 1);
        m_world->failSends(refusal);
        await(gifs()->search(query));
        QCOMPARE(await(gifs()->sendGif(roomId, gifs()->state().results.at(0))).value_or("<sent>"), failure);
        QVERIFY(!gifs()->isSending());
    }

    // The picker searches once typing pauses for 400 ms; a failed tap leaves
    // its reason until a tap that sends, which ends in `sent`.
    void thePicker()
    {
        start(true);
        m_container->read(chatBackendProvider, chat)->ensureTimeline(chat);
        GifPickerState picker(*m_container);
        picker.setRoomId(chat);
        QTRY_COMPARE(idsOf(gifs()->state().results), QList<qint64>({1, 2}));
        for (const char *typed : {"g", "go", "gon", "gone"})
            picker.setSearchText(typed);
        QTRY_COMPARE(idsOf(gifs()->state().results), QList<qint64>({6}));
        QCOMPARE(m_world->requestsOf("getInlineQueryResults").size(), 1);

        QSignalSpy sent(&picker, &GifPickerState::sent);
        picker.send(0);
        QTRY_COMPARE(picker.sendError(), QStringLiteral("The GIF could not be downloaded. Tap it to try again."));
        QVERIFY(sent.isEmpty());

        picker.setSearchText("cat");
        QTRY_COMPARE(idsOf(gifs()->state().results), QList<qint64>({4, 5}));
        picker.send(1);
        QVERIFY(sent.wait(10000));
        QCOMPARE(picker.sendError(), QString());

        picker.setSearchText("");
        QTRY_COMPARE(idsOf(gifs()->state().results), QList<qint64>({1, 2}));
        QCOMPARE(m_world->requestsOf("getInlineQueryResults").size(), 2);
    }

    // Without a Telegram account nothing is searched or sent, and no
    // search is left loading.
    void withoutTelegram()
    {
        start(false);
        GifPickerState picker(*m_container);
        await(gifs()->search("cat"));
        QVERIFY(!gifs()->isLoading());
        QVERIFY(gifs()->state().results.isEmpty());
        QVERIFY(logged("GIF search aborted: no TelegramClientManager available"));
        GifResult result;
        result.id = 4;
        QVERIFY(await(gifs()->sendGif(chat, result)).has_value());
        QVERIFY(m_world->requestsOf("getInlineQueryResults").isEmpty());
    }

    // The sticker picker's GIF tab: only for a room whose backend sends
    // animations, while a Telegram account is signed in.
    void theGifTab()
    {
        start(false);
        StickerPickerState withoutTelegram(*m_container);
        withoutTelegram.setRoomId(chat);
        QVERIFY(!withoutTelegram.gifsOffered());

        start(true);
        StickerPickerState telegramChat(*m_container);
        QVERIFY(!telegramChat.gifsOffered());
        telegramChat.setRoomId(chat);
        QVERIFY(telegramChat.gifsOffered());
        StickerPickerState matrixRoom(*m_container);
        matrixRoom.setRoomId("!room:example.org");
        QVERIFY(!matrixRoom.gifsOffered());

        // The account signing out takes the tab away.
        await(m_manager->removeClient(account));
        QTRY_VERIFY(!telegramChat.gifsOffered());
        signedInBefore(account, "+15550009411");
    }
};

QTEST_GUILESS_MAIN(GifSearchTest)
#include "tst_gif_search.moc"
