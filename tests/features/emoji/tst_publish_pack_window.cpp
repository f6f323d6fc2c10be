// Publishing a local emoji pack into a room from its information sheet, in
// the real window signed in to the test homeserver; another member reads
// the room state that it wrote.

#include "database/database_provider.h"
#include "features/accounts/two_users_window.h"

#include <QAbstractItemModelTester>
#include <QImage>
#include <QtQml>
#include <QtTest>

// Drives the publish dialog as one user and checks the result through a second user's client.
// initTestCase signs both in, creates the room they share and stores two packs in the first user's
// database, one partly uploaded and one not at all. Each test then opens the dialog anew from the
// room's information sheet, picks a pack by its name and leaves the dialog closed for the next
// one.
Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;
using namespace ostrel::testing;
using namespace ostrel::matrix::test;

namespace {

constexpr int serverWait = TwoUsersWindow::serverWait;

} // namespace

class PublishPackWindowTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TwoUsersWindow> m_users;
    // m_app and m_bob point into the object that m_users owns, so both are invalid once
    // cleanupTestCase() resets it.
    AppDriver *m_app = nullptr;
    matrix::MatrixClient *m_bob = nullptr;
    QString m_roomId;

    // Writes straight to the database that the running window uses, so no upload takes place. The
    // pictures are named by shortcode alone in one directory; two packs with the same shortcode
    // would share a file.
    qint64 addPack(const QString &name, const QString &source, const QList<std::pair<QString, QString>> &emoji)
    {
        EmojiDao &dao = m_app->container().read(ostrelDatabaseProvider)->emojiDao();
        const qint64 pack = await(dao.insertPack({.name = name, .source = source}));
        for (const auto &[shortcode, mxc] : emoji) {
            const QString file = m_users->dir().filePath(shortcode + QStringLiteral(".png"));
            QImage image(32, 32, QImage::Format_ARGB32);
            image.fill(Qt::darkCyan);
            image.save(file);
            // An empty address in the list is stored as null, which is what the dialog counts as
            // not ready.
            await(dao.insertEmoji({.packId = pack,
                                   .shortcode = shortcode,
                                   .localPath = file,
                                   .mxcUrl = mxc.isEmpty() ? std::nullopt : std::optional(mxc),
                                   .mimeType = QStringLiteral("image/png"),
                                   .width = std::optional<qint64>(32),
                                   .height = std::optional<qint64>(32)}));
        }
        return pack;
    }

    void openTheDialog()
    {
        m_app->container().read(routerProvider)->go(AppRouter::roomLocation(m_roomId));
        QVERIFY(m_app->waitFor(QStringLiteral("chatScreen"), serverWait));
        m_app->click(QStringLiteral("roomInfoButton"));
        QVERIFY(m_app->waitForPopup(QStringLiteral("roomInfoSheet")));
        QVERIFY(m_app->scrollIntoView(QStringLiteral("publishPackAction")));
        m_app->click(QStringLiteral("publishPackAction"));
        QVERIFY(m_app->waitForPopup(QStringLiteral("publishPackDialog")));
        // The information sheet gives way to the dialog; waiting for that keeps a later click from
        // landing while both are shown.
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->popupShown(QStringLiteral("roomInfoSheet")), serverWait);
    }

    // Gives an empty string while the line does not exist, so callers can poll it before a pack's
    // details appear.
    QString readyLine()
    {
        QQuickItem *line = m_app->item(QStringLiteral("publishPackReady"));
        return line ? line->property("text").toString() : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        SKIP_WITHOUT_HOMESERVER();
        // Has to come before the window is built, so that standard paths resolve to Qt's test
        // locations and not to the user's own.
        QStandardPaths::setTestModeEnabled(true);
        m_users = std::make_unique<TwoUsersWindow>(QStringLiteral("packalice"), QStringLiteral("packbob"));
        m_app = &m_users->app();
        m_bob = &m_users->other();
        m_roomId = m_users->createRoom(QStringLiteral("Gallery"), true);
        // The tests read the room through the second client, which therefore has to be a joined
        // member first.
        QVERIFY(TwoUsersWindow::hasMembership(*m_bob, m_roomId, matrix::Membership::Join));
        addPack(QStringLiteral("My Cats!"), QStringLiteral("local"),
                {{QStringLiteral("wave"), QStringLiteral("mxc://localhost/wave")}, {QStringLiteral("purr"), QString()}});
        addPack(QStringLiteral("Unsent stickers"), QStringLiteral("telegram"), {{QStringLiteral("hop"), QString()}});
    }

    void cleanupTestCase() { m_users.reset(); }

    // Only the emoji with a content address go out, under the pack's slug.
    void publishesAPackThatTheOtherMemberReads()
    {
        openTheDialog();
        QQuickItem *list = m_app->waitFor(QStringLiteral("publishPackList"));
        QVERIFY(list);
        // Watches the list's model until the end of this test, so a wrong change signal during
        // selection or publishing fails it.
        QAbstractItemModelTester tester(list->property("model").value<QAbstractItemModel *>(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The publish button does not exist until a pack is selected.
        QVERIFY(!m_app->item(QStringLiteral("publishPackButton")));
        m_app->click(QStringLiteral("publishPack_My Cats!"));
        QTRY_COMPARE_WITH_TIMEOUT(readyLine(), QStringLiteral("1 of 2 emoji ready to publish"), serverWait);
        m_app->screenshot(QStringLiteral("publish-pack"));

        m_app->click(QStringLiteral("publishPackButton"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->popupShown(QStringLiteral("publishPackDialog")), serverWait);
        QJsonObject pack;
        // The assignment inside the condition fetches the state again on each retry and keeps the
        // last answer for the checks below. The retries are needed because the event reaches the
        // second client only after the server has passed it on.
        QTRY_VERIFY_WITH_TIMEOUT(
            !(pack = m_bob->room(m_roomId)->state().content(QStringLiteral("im.ponies.room_emotes"), QStringLiteral("my_cats_"))).isEmpty(),
            serverWait);
        const QJsonObject images = pack.value(QLatin1String("images")).toObject();
        // "purr" was stored without an address, so "wave" has to be the only key.
        QCOMPARE(images.keys(), QStringList{QStringLiteral("wave")});
        QCOMPARE(images.value(QLatin1String("wave")).toObject().value(QLatin1String("url")).toString(), QStringLiteral("mxc://localhost/wave"));
        QCOMPARE(pack.value(QLatin1String("pack")).toObject().value(QLatin1String("display_name")).toString(), QStringLiteral("My Cats!"));
    }

    // A pack without any uploaded emoji publishes nothing and says so; the
    // dialog stays open.
    void aPackWithoutUploadedEmojiIsRefused()
    {
        openTheDialog();
        m_app->click(QStringLiteral("publishPack_Unsent stickers"));
        QTRY_COMPARE_WITH_TIMEOUT(readyLine(), QStringLiteral("0 of 1 emoji ready to publish"), serverWait);
        m_app->click(QStringLiteral("publishPackButton"));
        QTRY_COMPARE_WITH_TIMEOUT(m_app->popup(QStringLiteral("roomFormsSnackBar"))->property("message").toString(),
                                  QStringLiteral("No emoji with uploaded URLs — send some first"), serverWait);
        QVERIFY(m_app->popupOpen(QStringLiteral("publishPackDialog")));
        // "unsent_stickers" is the key that this pack's name would give, lower-cased and with the
        // space replaced.
        QVERIFY(m_bob->room(m_roomId)->state().content(QStringLiteral("im.ponies.room_emotes"), QStringLiteral("unsent_stickers")).isEmpty());
        m_app->click(QStringLiteral("publishPackCancel"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->popupShown(QStringLiteral("publishPackDialog")), serverWait);
    }
};

QTEST_MAIN(PublishPackWindowTest)
#include "tst_publish_pack_window.moc"
