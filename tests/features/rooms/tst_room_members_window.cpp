// The members of the room information sheet in the real window, signed in
// to the test homeserver: a member with a long display name keeps the
// "More options" button at each width and theme, the aliases' heading in
// line with the members', and a banned member keeps
// the name that their member events gave them, in the banned list and on
// their earlier messages.

#include "core/theme/theme_provider.h"
#include "features/accounts/two_users_window.h"
#include "features/chat/chat_window_support.h"
#include "matrix/rooms/room_admin.h"

#include <QtQml>
#include <QtTest>

// The plugin is linked statically, so nothing in this file would otherwise refer to it. This
// import makes the linker keep it and registers its QML types before the window loads them.
Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;
using namespace ostrel::testing;
using namespace ostrel::matrix::test;

namespace {

// One limit for the waits that may need a trip to the homeserver; the waits without it use the
// driver's or Qt's shorter defaults.
constexpr int serverWait = TwoUsersWindow::serverWait;
const QString longName = QStringLiteral("Carol Cornelia Featherstonehaugh-Marchbanks of the Eastern Reaches");

// The item of that name inside the row, if any.
QQuickItem *inRow(AppDriver &app, QQuickItem *row, const QString &objectName)
{
    // Rows share the object names of their parts, so a name alone finds the buttons of several
    // members. The ancestor check picks the one in this row. A null row, or a part that is there
    // but not visible, gives a null result.
    for (QQuickItem *candidate : app.items(objectName)) {
        if (row && row->isAncestorOf(candidate) && candidate->isVisible())
            return candidate;
    }
    return nullptr;
}

} // namespace

// The tests share one window, one room and one pair of users, and Qt Test runs the slots in the
// order they are declared. The ban comes last because nothing undoes it, and the tests before it
// look for Carol as a joined member. Each test closes the sheet at its end, so that the next can
// open it from the room again.
class RoomMembersWindowTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TwoUsersWindow> m_users;
    // Borrowed from m_users, which owns the window; it must not be used after cleanupTestCase
    // resets that pointer.
    AppDriver *m_app = nullptr;
    QString m_roomId;
    // What sending Carol's message returned, kept to find that message's row again after she is
    // banned.
    QString m_earlier;

    QString carolId() { return m_users->other().userId(); }

    // Leaves the sheet open with Carol's row present. A failed QVERIFY returns from this helper
    // alone, not from the test that called it, so each caller has to check currentTestFailed()
    // before it goes on.
    void openMembers()
    {
        QVERIFY(openRoom(*m_app, m_roomId));
        m_app->click(QStringLiteral("roomInfoButton"));
        QVERIFY(m_app->waitForPopup(QStringLiteral("roomInfoSheet")));
        QVERIFY(m_app->scrollIntoView(QStringLiteral("membersHeader")));
        m_app->click(QStringLiteral("membersHeader"));
        // Callers look the row up at once without waiting, so the helper ends only when it exists.
        QVERIFY(m_app->waitFor(QStringLiteral("member_") + carolId(), serverWait));
    }

    void closeSheet()
    {
        QMetaObject::invokeMethod(m_app->popup(QStringLiteral("roomInfoSheet"), true), "close");
        // Closing takes time. Without this wait the next step could act while the sheet still
        // covers the room.
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->popupShown(QStringLiteral("roomInfoSheet")), serverWait);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A skip here skips every test of the class, and m_users then stays null, which the reset
        // in cleanupTestCase accepts.
        SKIP_WITHOUT_HOMESERVER();
        // Must come before the window is built, so that its files go to Qt's test locations and
        // not to the user's own.
        QStandardPaths::setTestModeEnabled(true);
        m_users = std::make_unique<TwoUsersWindow>(QStringLiteral("membersalice"), QStringLiteral("memberscarol"));
        m_app = &m_users->app();
        matrix::MatrixClient &carol = m_users->other();
        // The name is set on Carol's profile before the room exists, so that her member event can
        // carry it from the moment she joins.
        matrix::ApiPath displayName = matrix::ApiPath::clientV3();
        displayName.lit(u"profile").arg(carol.userId()).lit(u"displayname");
        await(carol.transport().sendJson(matrix::HttpRequest::put(displayName, QJsonObject{{"displayname", longName}})));
        m_roomId = m_users->createRoom(QStringLiteral("Members hall"), true);
        // Carol's own client has to have seen the join through its sync, because the next line
        // sends through her room object.
        QVERIFY(QTest::qWaitFor([&] { return carol.room(m_roomId) && carol.room(m_roomId)->membership() == matrix::Membership::Join; },
                                serverWait));
        m_earlier = await(carol.room(m_roomId)->sender().sendText(QStringLiteral("Words from before")));
    }

    void cleanupTestCase() { m_users.reset(); }

    // The name is cut, the button stays inside the row and the window.
    void aLongNameLeavesTheMoreOptionsButton()
    {
        openMembers();
        if (QTest::currentTestFailed())
            return;
        // Six passes follow, two themes by three widths, all on the one open sheet.
        const auto mode = m_app->container().read(themeModeProvider);
        for (const ThemeMode theme : {ThemeMode::Light, ThemeMode::Dark}) {
            mode->setValue(theme);
            for (const int width : {1280, 800, 400}) {
                m_app->window()->resize(width, 800);
                // The window system may apply a resize later; measuring before the content item
                // has the new width would check the old layout.
                QTRY_COMPARE(m_app->window()->contentItem()->width(), qreal(width));
                // A new width can move the row out of view, so it is scrolled back on each pass,
                // and the items are looked up again and not kept from the pass before.
                QVERIFY(m_app->scrollIntoView(QStringLiteral("member_") + carolId()));
                m_app->waitUntilDrawn();
                QQuickItem *row = m_app->item(QStringLiteral("member_") + carolId());
                QVERIFY(row);
                QQuickItem *button = inRow(*m_app, row, QStringLiteral("memberActionsButton"));
                QVERIFY2(button, qPrintable(QString::number(width)));
                const QRectF at = AppDriver::sceneRect(button);
                // Three conditions at once: wide enough to hit, inside its row, and inside the
                // window. At 400 wide, a button 24 wide starting at 380 would end at 404 and fail
                // the last one.
                QVERIFY2(at.width() >= 24 && AppDriver::sceneRect(row).contains(at)
                             && QRectF(0, 0, width, 800).contains(at),
                         qPrintable(QStringLiteral("at %1: the button stands at %2,%3 %4 wide").arg(width).arg(at.x()).arg(at.y()).arg(at.width())));
                QQuickItem *name = inRow(*m_app, row, QStringLiteral("memberName"));
                QVERIFY(name);
                // The text property holds the whole name even when the drawn text is cut with an
                // ellipsis, so this checks the data and the positions below check the layout.
                QCOMPARE(name->property("text").toString(), longName);
                // The own row has room for the whole name beside its badge.
                QQuickItem *own = m_app->item(QStringLiteral("member_") + m_users->user().userId());
                QVERIFY(!inRow(*m_app, own, QStringLiteral("memberName"))->property("truncated").toBool());
                QVERIFY2(AppDriver::sceneRect(name).right() <= at.left(),
                         qPrintable(QStringLiteral("at %1: the name ends at %2").arg(width).arg(AppDriver::sceneRect(name).right())));
                // The aliases' heading stands in line with the members'.
                QCOMPARE(AppDriver::sceneRect(m_app->item(QStringLiteral("aliasesHeading"))).left(),
                         AppDriver::sceneRect(m_app->item(QStringLiteral("membersHeading"))).left());
            }
        }
        // Puts back the light theme and the wide window, for the screenshot and for the tests
        // after this one.
        mode->setValue(ThemeMode::Light);
        m_app->window()->resize(1280, 800);
        m_app->screenshot(QStringLiteral("room-members-long-name"));
        // By pointer: the button opens the member's actions.
        QQuickItem *row = m_app->item(QStringLiteral("member_") + carolId());
        m_app->clickItem(inRow(*m_app, row, QStringLiteral("memberActionsButton")), QStringLiteral("memberActionsButton"));
        QVERIFY(m_app->waitForPopup(QStringLiteral("memberActionsSheet")));
        // The phone's bottom sheet on narrow windows alone.
        QVERIFY(m_app->popup(QStringLiteral("memberActionsSheet"), true)->property("asDialog").toBool());
        QMetaObject::invokeMethod(m_app->popup(QStringLiteral("memberActionsSheet"), true), "close");
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->popupShown(QStringLiteral("memberActionsSheet")), serverWait);
        closeSheet();
    }

    // Tab walks the sheet with the focus shown on every stop: a ring, or
    // the highlight of a row.
    void tabShowsWhereTheFocusIsInTheSheet()
    {
        openMembers();
        if (QTest::currentTestFailed())
            return;
        // Key presses reach the focused item only while the window is active.
        m_app->activate();
        QStringList stops;
        // The limit ends the walk even if the focus never leaves the sheet or comes round again.
        for (int step = 0; step < 30; ++step) {
            m_app->press(Qt::Key_Tab);
            QQuickItem *focused = m_app->focused();
            QVERIFY(focused);
            // Focus outside the sheet's content ends the walk without a failure; the check after
            // the loop tells whether it got far enough.
            if (!m_app->popup(QStringLiteral("roomInfoSheet"), true)->property("contentItem").value<QQuickItem *>()->isAncestorOf(focused))
                break;
            const QString name = m_app->focusedName();
            // A member row met twice means that Tab has come round. Other names may repeat without
            // ending the walk.
            if (stops.contains(name) && name.startsWith(QLatin1String("member_")))
                break;
            stops.append(name);
            // Rows show the focus by their highlight, so the ring is asked only of the other
            // items.
            const bool row = focused->inherits("QQuickItemDelegate");
            QVERIFY2(row || visibleItem(focused, QStringLiteral("focusRing")), qPrintable(QStringLiteral("no ring on ") + name));
        }
        // Guards against a walk that stopped early: had the focus left at the first Tab, the list
        // would be empty and no stop would have been checked.
        QVERIFY2(stops.contains(QStringLiteral("membersHeader")) && stops.contains(QStringLiteral("leaveRoomButton")), qPrintable(stops.join(u',')));
        closeSheet();
    }

    // The topic's field is labelled; Return saves it, Shift+Return begins
    // a new line.
    void returnSavesTheTopic()
    {
        QVERIFY(openRoom(*m_app, m_roomId));
        m_app->click(QStringLiteral("roomInfoButton"));
        QVERIFY(m_app->waitForPopup(QStringLiteral("roomInfoSheet")));
        m_app->click(QStringLiteral("addTopicButton"));
        QVERIFY(m_app->waitForPopup(QStringLiteral("textEntryDialog")));
        QQuickItem *label = m_app->item(QStringLiteral("entryAreaLabel"));
        QVERIFY(label);
        QCOMPARE(label->property("text").toString(), QStringLiteral("Topic"));
        QTRY_COMPARE(m_app->focusedName(), QStringLiteral("entryArea"));
        // The characters go in as single key clicks, as from a keyboard, which works here because
        // the text is plain Latin.
        for (const QChar character : QStringLiteral("Plans"))
            QTest::keyClick(m_app->window(), character.toLatin1());
        m_app->press(Qt::Key_Return, Qt::ShiftModifier);
        // Typed after the line break, so it belongs to the second line. Had Shift+Return saved
        // instead, the topic would lack this letter.
        QTest::keyClick(m_app->window(), 'b');
        m_app->press(Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->popupShown(QStringLiteral("textEntryDialog")), serverWait);
        // The topic is read from the client's room, which may learn of it from the server only
        // after the dialog has closed.
        QTRY_COMPARE_WITH_TIMEOUT(m_users->user().room(m_roomId)->topic(), QStringLiteral("Plans\nb"), serverWait);
        closeSheet();
    }

    // Banned, Carol keeps her name in the banned list and on her messages.
    void aBannedMemberKeepsTheirName()
    {
        matrix::MatrixClient &alice = m_users->user();
        await(alice.room(m_roomId)->admin().ban(carolId()));
        // The ban has to reach Alice's own room state first, as the name and the banned row are
        // both read from it.
        QVERIFY(QTest::qWaitFor([&] {
            const auto member = alice.room(m_roomId)->state().member(carolId());
            return member && member->membership == matrix::Membership::Ban;
        }, serverWait));
        // The state now holds the ban in place of Carol's join, yet the name must still be the
        // long one and not her user id.
        QCOMPARE(alice.room(m_roomId)->memberDisplayName(carolId()), longName);

        openMembers();
        if (QTest::currentTestFailed())
            return;
        QQuickItem *row = m_app->item(QStringLiteral("member_") + carolId());
        QVERIFY(row && row->property("banned").toBool());
        QCOMPARE(inRow(*m_app, row, QStringLiteral("memberName"))->property("text").toString(), longName);
        QVERIFY(m_app->scrollIntoView(QStringLiteral("member_") + carolId()));
        m_app->screenshot(QStringLiteral("room-members-banned"));
        closeSheet();

        // The message row is looked for only once the sheet is gone, and retried, since the
        // conversation may still be updating its rows.
        QTRY_VERIFY_WITH_TIMEOUT(shownMessageRow(*m_app, m_earlier), serverWait);
        QQuickItem *sender = visibleItem(shownMessageRow(*m_app, m_earlier), QStringLiteral("senderName"));
        QVERIFY(sender);
        QCOMPARE(sender->property("text").toString(), longName);
    }
};

// Starts a GUI application, which the real window needs.
QTEST_MAIN(RoomMembersWindowTest)
#include "tst_room_members_window.moc"
