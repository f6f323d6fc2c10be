// The picker's explore tab in the real window over the stand-in world loaded
// as the program loads TDLib: a stored Telegram account's installed set
// becomes a pack at start-up, and in a Telegram chat the user opens the
// sticker sheet, explores Telegram's sets, searches and installs them by
// mouse and by keyboard, sees each as a new tab at once, and leaves the
// explore sheet with Escape and with Back while the picker stays open.

#include "core/router/app_router.h"
#include "database/database_test_support.h"
#include "features/accounts/account_test_support.h"
#include "features/accounts/app_driver.h"
#include "features/accounts/data/account_repository_impl.h"
#include "features/chat/lottie_fixture.h"
#include "features/emoji/presentation/providers/emoji_providers.h"
#include "features/emoji/presentation/providers/sticker_search_notifier.h"
#include "features/telegram/world/signed_in_accounts.h"
#include "features/telegram/world/telegram_window_sign_in.h"
#include "features/rooms/domain/conversation_key.h"
#include "matrix/secure_token_store.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;
using namespace ostrel::testing;

namespace {

const QString telegramUser = QStringLiteral("tg_777000964");
const QString phone = QStringLiteral("+15550009641");

QString pictureBase64(const QColor &colour)
{
    QImage picture(64, 64, QImage::Format_ARGB32);
    picture.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

QJsonObject stickerSet(int id, const QString &name, const QString &title, int stickers, int cover, bool installed = false)
{
    QJsonArray list;
    for (int i = 0; i < stickers; ++i)
        list.append(QJsonObject{{"format", "tgs"}, {"file", 31}, {"thumbnail", cover}});
    return {{"id", QString::number(id)}, {"name", name}, {"title", title}, {"installed", installed}, {"stickers", list}};
}

// A chat with Grace; one installed set of animated stickers, and three
// sets about cats to find, each with a cover of its own colour.
QJsonObject world()
{
    QJsonArray files{QJsonObject{{"id", 31}, {"name", "square.tgs"}, {"kind", "tgs"}, {"base64", QString::fromLatin1(gzip(slidingSquareLottie()).toBase64())}}};
    const QList<QColor> colours{Qt::darkCyan, QColor(0xE0, 0x8A, 0x2E), QColor(0x8E, 0x5B, 0xD0), QColor(0x3E, 0x9E, 0x5A)};
    for (int i = 0; i < colours.size(); ++i)
        files.append(QJsonObject{{"id", 32 + i}, {"name", QString("cover%1.png").arg(i)}, {"kind", "png"}, {"base64", pictureBase64(colours.at(i))}});
    const QJsonArray sets{stickerSet(1, "harbourbirds", "Harbour birds", 3, 32, true), stickerSet(2, "cats", "Cats", 2, 33),
                          stickerSet(3, "catfaces", "Cat faces", 4, 34),
                          stickerSet(4, "catnaps", "Cat naps: the whole collection of sleepy cats on windowsills", 1, 35)};
    const QJsonObject grace{{"id", 101}, {"kind", "private"}, {"user_id", 101}, {"title", "Grace Hopper"},
                            {"messages", QJsonArray{QJsonObject{{"id", 1}, {"from", 101}, {"date", 1766000000}, {"text", "Send me a cat"}}}}};
    return {{"users", QJsonArray{QJsonObject{{"id", 101}, {"first_name", "Grace"}, {"last_name", "Hopper"}}}},
            {"files", files},
            {"sticker_sets", sets},
            {"accounts", QJsonArray{QJsonObject{{"phone", phone}, {"user", QJsonObject{{"id", 777000964}, {"first_name", "Ada"}}},
                                                {"chats", QJsonArray{grace}}}}}};
}

} // namespace

class StickerExploreWindowTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<AppDriver> m_app;

    AppDriver &app() { return *m_app; }

    int packTabs()
    {
        int shown = 0;
        while (app().item(QStringLiteral("stickerPackTab_%1").arg(shown)))
            ++shown;
        return shown;
    }

    // Tab until the named item has the keyboard focus; false after 15 steps.
    bool tabTo(const QString &objectName)
    {
        for (int step = 0; step < 15; ++step) {
            if (app().focusedName() == objectName)
                return true;
            app().press(Qt::Key_Tab);
        }
        return app().focusedName() == objectName;
    }

    void typeKeys(const QString &text)
    {
        for (const QChar character : text)
            QTest::keyClick(app().window(), character.toLatin1());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QDir(supportDirectory()).removeRecursively();
        QVERIFY(useWorld(m_dir, world()));
        const QString databasePath = m_dir.filePath(QStringLiteral("ostrel_app.sqlite"));
        storeSignedInAccounts(databasePath, {{telegramUser, phone}});
        m_app = std::make_unique<AppDriver>(databasePath, useStandInLibrary);
        // A stored Telegram account alone starts in the room list, once its
        // client, which the start does not wait for, is up.
        QVERIFY2(app().waitForLocation(QStringLiteral("/rooms"), 30000), qPrintable(app().container().read(routerProvider)->location()));
    }

    void cleanupTestCase()
    {
        m_app.reset();
        forgetTelegramAccount(telegramUser);
    }

    // The installed set is a pack a few seconds after the start; in the
    // chat's sticker sheet the explore tab follows the pack tabs.
    void theExploreTabFollowsThePacks()
    {
        const std::shared_ptr<EmojiRepository> repository = app().container().read(emojiRepositoryProvider);
        const auto birds = [&] { return await(repository->getPackBySourceId("telegram", "harbourbirds", telegramUser)); };
        QTRY_VERIFY_WITH_TIMEOUT(birds() && await(repository->getEmojisForPack(birds()->id)).size() == 3, 20000);

        app().container().read(routerProvider)->go(AppRouter::roomLocation(ConversationKey::of(QStringLiteral("telegram"), telegramUser, QStringLiteral("tg_101"))));
        QVERIFY(app().waitFor(QStringLiteral("chatScreen")));
        app().click(QStringLiteral("stickerButton"));
        QVERIFY(app().waitForPopup(QStringLiteral("stickerSheet")));
        QVERIFY(app().waitFor(QStringLiteral("stickerExploreTab")));
        QCOMPARE(packTabs(), 1);
        QVERIFY(app().hoverForToolTip(QStringLiteral("stickerExploreTab")));
        app().screenshot(QStringLiteral("sticker-picker-explore-tab"));
    }

    // By mouse: the explore sheet opens over the picker with its field
    // focused, finds the sets about cats, and an install adds a tab to the
    // picker beneath at once; Escape leaves the sheet, not the picker.
    void exploresAndInstallsByMouse()
    {
        app().click(QStringLiteral("stickerExploreTab"));
        QVERIFY(app().waitForPopup(QStringLiteral("stickerExploreSheet")));
        QTRY_COMPARE(app().focusedName(), QStringLiteral("stickerSetSearchField"));
        QCOMPARE(app().waitFor(QStringLiteral("stickerSearchMessage"))->property("text").toString(), QStringLiteral("Search for sticker packs by name"));
        app().screenshot(QStringLiteral("sticker-explore-empty"));

        typeKeys(QStringLiteral("cat"));
        QVERIFY(app().waitFor(QStringLiteral("stickerSetInstall_2")));
        QVERIFY(!app().item(QStringLiteral("stickerSetRow_3")));
        QTRY_VERIFY(app().container().read(stickerSearchProvider)->state().results.at(2).thumbnailPath.has_value());
        app().screenshot(QStringLiteral("sticker-explore-results"));

        app().click(QStringLiteral("stickerSetInstall_0"));
        QVERIFY(app().waitFor(QStringLiteral("stickerSetInstalled_0"), 20000));
        QTRY_COMPARE(packTabs(), 2);
        app().press(Qt::Key_Escape);
        QTRY_VERIFY(!app().popupShown(QStringLiteral("stickerExploreSheet")));
        QVERIFY(app().popupOpen(QStringLiteral("stickerSheet")));
        app().click(QStringLiteral("stickerPackTab_1"));
        QTRY_COMPARE(app().waitFor(QStringLiteral("stickerPackName"))->property("text").toString(), QStringLiteral("Cats"));
        app().screenshot(QStringLiteral("sticker-picker-installed-tab"));
    }

    // By keyboard: Tab reaches the explore tab, Return opens the sheet on
    // the last results, a new search and an install go by keys alone, and
    // Escape leaves; Back leaves it too.
    void exploresAndInstallsByKeyboard()
    {
        app().waitFor(QStringLiteral("stickerSearchField"))->forceActiveFocus();
        QVERIFY2(tabTo(QStringLiteral("stickerExploreTab")), qPrintable(app().focusedName()));
        app().press(Qt::Key_Return);
        QVERIFY(app().waitForPopup(QStringLiteral("stickerExploreSheet")));
        QTRY_COMPARE(app().focusedName(), QStringLiteral("stickerSetSearchField"));
        QVERIFY(app().item(QStringLiteral("stickerSetInstalled_0")));

        typeKeys(QStringLiteral("faces"));
        QTRY_VERIFY(app().item(QStringLiteral("stickerSetInstall_0")) && !app().item(QStringLiteral("stickerSetRow_1")));
        QVERIFY2(tabTo(QStringLiteral("stickerSetInstall_0")), qPrintable(app().focusedName()));
        app().press(Qt::Key_Space);
        QVERIFY(app().waitFor(QStringLiteral("stickerSetInstalled_0"), 20000));
        QTRY_COMPARE(packTabs(), 3);
        app().press(Qt::Key_Escape);
        QTRY_VERIFY(!app().popupShown(QStringLiteral("stickerExploreSheet")));
        QVERIFY(app().popupOpen(QStringLiteral("stickerSheet")));

        app().click(QStringLiteral("stickerExploreTab"));
        QVERIFY(app().waitForPopup(QStringLiteral("stickerExploreSheet")));
        app().click(QStringLiteral("stickerSearchBack"));
        QTRY_VERIFY(!app().popupShown(QStringLiteral("stickerExploreSheet")));
        QVERIFY(app().popupOpen(QStringLiteral("stickerSheet")));
        app().press(Qt::Key_Escape);
        QTRY_VERIFY(!app().popupShown(QStringLiteral("stickerSheet")));
    }
};

QTEST_MAIN(StickerExploreWindowTest)
#include "tst_sticker_explore_window.moc"
