// The real window over the stand-in world loaded as the program loads
// TDLib, with two Telegram accounts: what the room list says of each chat
// (who wrote, a join, a file or a clip without caption, a title full of
// reordering and control characters, pinned and muted chats, the accounts
// by name), the rows after a live reorder and a deletion, the accounts
// screen, a chat whose media arrives after it is shown, and a third
// account of more chats than the list takes, counted alike after its
// sign-in and after a restart.

#include "core/router/router_provider.h"
#include "database/database_test_support.h"
#include "features/accounts/account_test_support.h"
#include "features/accounts/app_driver.h"
#include "features/chat/presentation/providers/chat_providers.h"
#include "features/rooms/data/fetched_room_source.h"
#include "features/rooms/presentation/providers/room_list_provider.h"
#include "features/rooms/room_rows_drawn.h"
#include "features/settings/presentation/providers/settings_provider.h"
#include "features/telegram/data/telegram_room_repository.h"
#include "features/telegram/world/telegram_window_sign_in.h"
#include "features/telegram/world/world_fixture.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;
using namespace ostrel::testing;

namespace {

const QString firstUser = QStringLiteral("tg_777000981");
const QString secondUser = QStringLiteral("tg_777000982");
const QString largeUser = QStringLiteral("tg_777000989");
const QString evilTitle = QStringLiteral("\u202Eevil\u202C\u0007\u0001 group\u200F");

QJsonObject file(int id, int size = 0)
{
    return {{"@type", "file"}, {"id", id}, {"size", size}, {"expected_size", size},
            {"local", QJsonObject{{"@type", "localFile"}, {"is_downloading_completed", false}, {"path", ""}}}};
}

QJsonObject message(int id, qint64 from, int date, const QJsonObject &content)
{
    return {{"id", id}, {"from", from}, {"date", date}, {"content", content}};
}

QJsonObject text(int id, qint64 from, int date, const QString &body)
{
    return {{"id", id}, {"from", from}, {"date", date}, {"text", body}};
}

QJsonObject chat(qint64 id, const QString &kind, const QString &title, const QJsonArray &messages, const QJsonObject &extra = {})
{
    QJsonObject object{{"id", id}, {"kind", kind}, {"title", title}, {"messages", messages}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

// TDLib gives every photo, video and document a caption, empty when none
// was written. The animation and the custom emoji's picture come a while
// after the chat is shown.
QJsonObject world()
{
    const QJsonObject noCaption{{"@type", "formattedText"}, {"text", ""}, {"entities", QJsonArray{}}};
    const QJsonObject document{{"@type", "messageDocument"}, {"caption", noCaption},
                               {"document", QJsonObject{{"@type", "document"}, {"file_name", "minutes.pdf"}, {"mime_type", "application/pdf"},
                                                        {"document", file(16, 20480)}}}};
    const QJsonObject video{{"@type", "messageVideo"}, {"caption", noCaption},
                            {"video", QJsonObject{{"@type", "video"}, {"width", 320}, {"height", 240}, {"duration", 3}, {"video", file(20)}}}};
    const QJsonObject join{{"@type", "messageChatAddMembers"}, {"member_user_ids", QJsonArray{104}}};
    const QJsonObject animation{{"@type", "messageAnimation"}, {"caption", noCaption},
                                {"animation", QJsonObject{{"@type", "animation"}, {"width", 320}, {"height", 240}, {"mime_type", "video/mp4"},
                                                          {"animation", file(14)}}}};
    const QString withEmoji = QStringLiteral("See you there ⭐ and bring the map");
    const QJsonObject emojiText{{"@type", "messageText"}, {"text", QJsonObject{{"@type", "formattedText"}, {"text", withEmoji}, {"entities", QJsonArray{QJsonObject{
        {"offset", withEmoji.indexOf("⭐")}, {"length", 1},
        {"type", QJsonObject{{"@type", "textEntityTypeCustomEmoji"}, {"custom_emoji_id", "7000000000000000001"}}}}}}}}};
    const QJsonArray chats{
        chat(201, "basic_group", "Harbour club", {text(1, 101, -3000, "Morning all"), text(2, 777000981, -2900, "My own note")}),
        chat(202, "supergroup", "Newcomers", {text(1, 101, -2800, "Welcome"), message(2, 104, -2700, join)}),
        chat(203, "basic_group", "Files", {message(1, 101, -2600, document)}),
        chat(204, "basic_group", "Clips", {message(1, 101, -2500, video)}),
        chat(205, "basic_group", evilTitle, {text(1, 101, -2400, "Hello")}),
        chat(206, "private", "Grace Hopper", {text(1, 101, -9000, "Pinned and old")}, {{"user_id", 101}, {"pinned", true}}),
        chat(207, "basic_group", "Quiet chat", {text(1, 101, -2300, "shh")}, {{"muted", true}}),
        chat(208, "private", "Linus Pauling", {message(1, 104, -2200, animation), message(2, 104, -2100, emojiText)}, {{"user_id", 104}}),
    };
    const QJsonArray files{storedFile(14, "animation.mp4", "mp4", {{"delay_ms", 1500}}), storedFile(16, "minutes.pdf", "text", {{"size", 20480}}),
                           storedFile(18, "star.png", "png", {{"delay_ms", 1500}}), storedFile(20, "clip.mp4", "mp4"),
                           storedFile(31, "harbour1.webp", "webp"), storedFile(32, "harbour2.webp", "webp")};
    const QJsonObject stickerSet{{"id", "900"}, {"name", "harbour"}, {"title", "Harbour"}, {"type", "regular"}, {"installed", true},
                                 {"stickers", QJsonArray{QJsonObject{{"format", "webp"}, {"file", 31}}, QJsonObject{{"format", "webp"}, {"file", 32}}}}};
    const QJsonObject second{{"phone", "+15550009822"}, {"user", QJsonObject{{"id", 777000982}, {"first_name", "Bob"}, {"last_name", "Babbage"}}},
                             {"chats", QJsonArray{chat(301, "basic_group", "Second account chat", {text(1, 101, -1000, "Hi Bob")})}}};
    // More chats than the room list takes, five unread in each.
    QJsonArray many;
    for (int index = 0; index < TelegramRoomRepository::chatLimit + 30; ++index)
        many.append(chat(5000 + index, "basic_group", QStringLiteral("Group %1").arg(index), {text(1, 101, -60 * (index + 1), "News")},
                         {{"unread_count", 5}}));
    const QJsonObject large{{"phone", "+15550009899"}, {"user", QJsonObject{{"id", 777000989}, {"first_name", "Ada"}}}, {"chats", many}};
    return {{"code", "12345"},
            {"users", QJsonArray{QJsonObject{{"id", 101}, {"first_name", "Grace"}, {"last_name", "Hopper"}},
                                 QJsonObject{{"id", 104}, {"first_name", "Linus"}, {"last_name", "Pauling"}}}},
            {"files", files},
            {"sticker_sets", QJsonArray{stickerSet}},
            {"custom_emoji", QJsonArray{QJsonObject{{"id", "7000000000000000001"}, {"format", "webp"}, {"file", 18}}}},
            {"accounts", QJsonArray{QJsonObject{{"phone", "+15550009811"},
                                                {"user", QJsonObject{{"id", 777000981}, {"first_name", "Ada"}, {"last_name", "Lovelace"}}},
                                                {"chats", chats}},
                                    second, large}}};
}

// The row of the chat with that name where the list shows it: the list's
// delegate of its entry (a delegate kept for reuse holds an old entry).
QQuickItem *tileOf(AppDriver &app, const QString &name)
{
    QQuickItem *list = app.item(QStringLiteral("roomList"));
    auto *entries = list ? list->property("model").value<QAbstractItemModel *>() : nullptr;
    if (!entries)
        return nullptr;
    const int nameRole = entries->roleNames().key("displayName");
    for (int row = 0; row < entries->rowCount(); ++row) {
        if (entries->index(row, 0).data(nameRole).toString() != name)
            continue;
        QQuickItem *delegate = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, delegate), Q_ARG(int, row));
        QQuickItem *tile = delegate ? delegate->findChild<QQuickItem *>(QStringLiteral("room_") + name) : nullptr;
        return tile && tile->isVisible() ? tile : nullptr;
    }
    return nullptr;
}

QString partOf(QQuickItem *tile, const QString &part)
{
    if (!tile)
        return QStringLiteral("<no row>");
    for (QQuickItem *item : tile->findChildren<QQuickItem *>(part)) {
        if (item->isVisible())
            return item->property("text").toString();
    }
    return QStringLiteral("<none>");
}

QStringList shownMarks(AppDriver &app)
{
    QStringList marks;
    for (QQuickItem *mark : app.items(QStringLiteral("accountMark"))) {
        if (mark->isVisible() && !marks.contains(mark->property("text").toString()))
            marks << mark->property("text").toString();
    }
    marks.sort();
    return marks;
}

// The rows of the room list, by name, as the list holds them.
QStringList listedNames(AppDriver &app)
{
    QStringList names;
    for (const OstrelRoomSummary &row : app.container().read(roomListProvider)->rooms())
        names << row.displayName;
    return names;
}

// Opened by mouse, once its row stands still.
void openChat(AppDriver &app, const QString &name)
{
    app.clickItem(app.waitForSettled([&] { return tileOf(app, name); }, 20000), name);
}

void sendAsOtherSide(const QString &inbox, const QString &name, const QByteArray &message)
{
    QFile drop(inbox + QLatin1Char('/') + name);
    QVERIFY(drop.open(QIODevice::WriteOnly));
    drop.write(message);
}

} // namespace

class TelegramRowsWindowTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_inbox;

    std::unique_ptr<AppDriver> signedIn(const QString &name, const QString &phone = QStringLiteral("+15550009811"))
    {
        QDir(supportDirectory()).removeRecursively();
        if (!useWorld(m_dir, world()))
            return nullptr;
        auto app = std::make_unique<AppDriver>(m_dir.filePath(name + QStringLiteral(".sqlite")), useStandInLibrary);
        if (!app->waitForLocation(QStringLiteral("/login")) || !signInToTelegram(*app, phone, QStringLiteral("12345")))
            return nullptr;
        return app;
    }

    // The room list once it holds `atLeast` rows and no account's rows are
    // being read again or wait to be.
    static bool settled(AppDriver &app, int atLeast)
    {
        const auto notifier = app.container().read(roomListProvider);
        return QTest::qWaitFor([&] {
            const QList<FetchedRoomSource *> sources = notifier->findChildren<FetchedRoomSource *>();
            return notifier->rooms().size() >= atLeast && std::none_of(sources.begin(), sources.end(), [](const FetchedRoomSource *source) {
                return source->isRefreshPending() || source->isFetching();
            });
        }, 30000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_inbox = m_dir.filePath(QStringLiteral("inbox"));
        QVERIFY(QDir().mkpath(m_inbox));
        qputenv("OSTREL_TELEGRAM_INBOX", QFile::encodeName(m_inbox));
    }

    void cleanup()
    {
        forgetTelegramAccount(firstUser);
        forgetTelegramAccount(secondUser);
        forgetTelegramAccount(largeUser);
    }

    // An account of more chats than the list takes: the same rows, and so
    // the same unread total, right after the sign-in as after a restart.
    void aLargeAccountCountsAlikeAfterSignInAndRestart()
    {
#ifdef __SANITIZE_ADDRESS__
        QSKIP("the library cannot be loaded the program's way under AddressSanitizer");
#endif
        const QString database = QStringLiteral("large");
        int total = 0;
        {
            const std::unique_ptr<AppDriver> started = signedIn(database, QStringLiteral("+15550009899"));
            QVERIFY(started);
            QVERIFY(settled(*started, TelegramRoomRepository::chatLimit));
            QCOMPARE(int(started->container().read(roomListProvider)->rooms().size()), TelegramRoomRepository::chatLimit);
            total = started->container().read(roomListProvider)->totalUnread();
        }
        QCOMPARE(total, 5 * TelegramRoomRepository::chatLimit);
        AppDriver restarted(m_dir.filePath(database + QStringLiteral(".sqlite")), useStandInLibrary);
        QVERIFY(restarted.waitForLocation(QStringLiteral("/rooms")));
        QVERIFY(settled(restarted, TelegramRoomRepository::chatLimit));
        QCOMPARE(restarted.container().read(roomListProvider)->totalUnread(), total);
    }

    void rowsSayWhatHappenedAndWhoseTheyAre()
    {
#ifdef __SANITIZE_ADDRESS__
        QSKIP("the library cannot be loaded the program's way under AddressSanitizer");
#endif
        const std::unique_ptr<AppDriver> started = signedIn(QStringLiteral("rows"));
        QVERIFY(started);
        AppDriver &app = *started;
        app.window()->resize(1280, 800);
        QVERIFY(QTest::qWaitFor([&] { return tileOf(app, QStringLiteral("Harbour club")) && tileOf(app, QStringLiteral("Newcomers")); }, 20000));

        // Who wrote goes by name, the own account too; a join, a file and a
        // clip without caption in words.
        const auto subtitleIs = [&](const QString &name, const QString &expected) {
            return QTest::qWaitFor([&] { return partOf(tileOf(app, name), QStringLiteral("roomSubtitle")) == expected; }, 10000);
        };
        QVERIFY2(subtitleIs(QStringLiteral("Harbour club"), QStringLiteral("Ada Lovelace: My own note")),
                 qPrintable(partOf(tileOf(app, QStringLiteral("Harbour club")), QStringLiteral("roomSubtitle"))));
        QVERIFY2(subtitleIs(QStringLiteral("Newcomers"), QStringLiteral("Linus Pauling joined")),
                 qPrintable(partOf(tileOf(app, QStringLiteral("Newcomers")), QStringLiteral("roomSubtitle"))));
        QVERIFY(subtitleIs(QStringLiteral("Files"), QStringLiteral("Grace Hopper: Document")));
        QVERIFY(subtitleIs(QStringLiteral("Clips"), QStringLiteral("Grace Hopper: Video")));

        // A title's reordering and control characters are shown nowhere,
        // the same in the list and in the chat's header.
        QVERIFY2(listedNames(app).contains(QStringLiteral("evil group")), qPrintable(listedNames(app).join(QStringLiteral(" | "))));
        openChat(app, QStringLiteral("evil group"));
        QVERIFY(QTest::qWaitFor([&] {
            QQuickItem *title = app.item(QStringLiteral("chatTitleText"));
            return title && title->property("text").toString() == QLatin1String("evil group");
        }, 10000));

        // Muted on Telegram: marked; pinned there: in the pinned section.
        QVERIFY(QTest::qWaitFor([&] { return partOf(tileOf(app, QStringLiteral("Quiet chat")), QStringLiteral("mutedMark")) != "<none>"; }, 10000));
        QCOMPARE(partOf(tileOf(app, QStringLiteral("Harbour club")), QStringLiteral("mutedMark")), QStringLiteral("<none>"));
        auto settings = app.container().read(settingsProvider);
        await(settings->setViewMode(ViewMode::Chats));
        QQuickItem *pinnedHeader = app.waitFor(QStringLiteral("sectionHeader_Pinned"));
        QVERIFY(pinnedHeader);
        QQuickItem *pinned = tileOf(app, QStringLiteral("Grace Hopper"));
        QVERIFY(pinned);
        QVERIFY(AppDriver::sceneRect(pinned).top() > AppDriver::sceneRect(pinnedHeader).top());
        QVERIFY(AppDriver::sceneRect(pinned).top() < AppDriver::sceneRect(tileOf(app, QStringLiteral("Harbour club"))).top());
        await(settings->setViewMode(ViewMode::Spaces));

        openChat(app, QStringLiteral("Harbour club"));
        QVERIFY(app.waitFor(QStringLiteral("chatScreen")));
        // A chat moved to the top by a new message, while a chat is open
        // beside the list, is drawn in order.
        sendAsOtherSide(m_inbox, QStringLiteral("1.json"), R"({"account":0,"chat_id":206,"text":"A fresh line long enough to fill the preview"})");
        QVERIFY(QTest::qWaitFor([&] { return listedNames(app).value(0) == QLatin1String("Grace Hopper"); }, 10000));
        app.waitUntilDrawn();
        QVERIFY(QTest::qWaitFor([&] { return tileOf(app, QStringLiteral("Grace Hopper")); }, 5000));
        const QString misdrawn = misdrawnRow(app);
        QVERIFY2(misdrawn.isEmpty(), qPrintable(misdrawn));

        // The own newest message deleted: the one before it is the preview.
        QQuickItem *own = app.waitForSettled([&]() -> QQuickItem * {
            for (QQuickItem *row : app.items(QStringLiteral("messageItem"))) {
                const auto *data = row->property("model").value<QObject *>();
                if (row->isVisible() && data && data->property("body").toString() == QLatin1String("My own note"))
                    return row;
            }
            return nullptr;
        }, 20000);
        QVERIFY(own);
        QTest::mouseClick(app.window(), Qt::RightButton, {}, AppDriver::messageMenuPoint(own));
        QVERIFY(app.waitForPopup(QStringLiteral("messageMenu")));
        app.click(QStringLiteral("messageMenu_delete"));
        QVERIFY(app.waitForPopup(QStringLiteral("deleteMessageDialog")));
        app.click(QStringLiteral("dialogConfirm"));
        QVERIFY(subtitleIs(QStringLiteral("Harbour club"), QStringLiteral("Grace Hopper: Morning all")));

        // A second account: each row marked with its account's name.
        app.container().read(routerProvider)->go(QStringLiteral("/login?addAccount=true"));
        QVERIFY(signInToTelegram(app, QStringLiteral("+15550009822"), QStringLiteral("12345")));
        QVERIFY2(QTest::qWaitFor([&] { return shownMarks(app) == QStringList{"Ada Lovelace", "Bob Babbage"}; }, 20000),
                qPrintable(shownMarks(app).join(QStringLiteral(" | "))));
        app.screenshot(QStringLiteral("telegram-rows"));

        // The accounts screen names each account and its network.
        app.container().read(routerProvider)->go(QStringLiteral("/settings/accounts"));
        QQuickItem *first = app.waitFor(QStringLiteral("accountRow_") + firstUser);
        QVERIFY(first);
        QCOMPARE(first->property("title").toString(), QStringLiteral("Ada Lovelace"));
        QCOMPARE(first->property("subtitle").toString(), QStringLiteral("Telegram"));
        QCOMPARE(app.item(QStringLiteral("accountRow_") + secondUser)->property("title").toString(), QStringLiteral("Bob Babbage"));
        app.screenshot(QStringLiteral("telegram-accounts"));
    }

    // The animation, and the picture of a custom emoji in a text, are drawn
    // once their files come, after the chat is shown; a file shows its name
    // and size.
    void mediaDrawnOnceItsFilesCome()
    {
#ifdef __SANITIZE_ADDRESS__
        QSKIP("the library cannot be loaded the program's way under AddressSanitizer");
#endif
        const std::unique_ptr<AppDriver> started = signedIn(QStringLiteral("media"));
        QVERIFY(started);
        AppDriver &app = *started;
        app.window()->resize(1280, 800);
        QVERIFY(QTest::qWaitFor([&] { return tileOf(app, QStringLiteral("Linus Pauling")); }, 20000));
        openChat(app, QStringLiteral("Linus Pauling"));
        QVERIFY(app.waitFor(QStringLiteral("animationContent")));
        QVERIFY(app.waitFor(QStringLiteral("animationVideo"), 20000));
        QQuickItem *emojiText = app.waitFor(QStringLiteral("emojiText"));
        QVERIFY(emojiText);
        QQuickItem *place = app.waitFor(QStringLiteral("customEmojiView"));
        QVERIFY(place);
        // The world's picture is one red pixel, drawn over the emoji's place.
        const auto redAtEmoji = [&] {
            app.waitUntilDrawn();
            const QImage shot = app.window()->grabWindow();
            const QPoint centre = AppDriver::sceneRect(place).center().toPoint() * shot.devicePixelRatio();
            const QColor colour = shot.pixelColor(centre);
            return colour.red() > 200 && colour.green() < 60 && colour.blue() < 60;
        };
        QVERIFY(QTest::qWaitFor(redAtEmoji, 10000));

        openChat(app, QStringLiteral("Files"));
        QQuickItem *chip = app.waitFor(QStringLiteral("fileChip"), 20000);
        QVERIFY(chip);
        QVERIFY(QTest::qWaitFor([&] { return partOf(chip, QStringLiteral("fileName")) == QLatin1String("minutes.pdf"); }, 10000));
        QCOMPARE(partOf(chip, QStringLiteral("fileSize")), QStringLiteral("20.0 KB"));
        app.screenshot(QStringLiteral("telegram-file-chip"));
    }
};

QTEST_MAIN(TelegramRowsWindowTest)
#include "tst_telegram_rows_window.moc"
