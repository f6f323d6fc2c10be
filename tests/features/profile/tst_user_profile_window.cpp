// User profiles in the real window, signed in to the test homeserver: a
// member's profile opened from the room information sheet, its direct
// message, the partner's profile opened from the direct chat's title, and an
// invitation through the room invite picker that the other user receives.

#include "features/accounts/two_users_window.h"
#include "features/profile/presentation/providers/user_profile_provider.h"

#include <QAbstractItemModelTester>
#include <QtQml>
#include <QtTest>

// The QML plugin is linked statically, and nothing in the C++ code refers to it, so this import is
// what pulls it into the test program and registers it before the window loads its QML.
Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;
using namespace ostrel::testing;
using namespace ostrel::matrix::test;

namespace {

constexpr int serverWait = TwoUsersWindow::serverWait;

// Cuts the "/rooms/" prefix off by length alone, so the location must be a room's, then undoes the
// percent-encoding: "/rooms/%21abc%3Alocalhost" gives "!abc:localhost".
QString roomIdAt(const QString &location)
{
    return QUrl::fromPercentEncoding(location.mid(QStringLiteral("/rooms/").size()).toUtf8());
}

} // namespace

// The tests lean on one another and run in the order they are declared.
// messagesAMemberFromTheRoomInformation stores the direct chat,
// theDirectChatTitleOpensThePartnerProfile opens it and leaves the profile sheet showing, and
// invitesThroughThePicker begins by clicking a button on that sheet. Moving, renaming or running
// one alone has to take this into account.
class UserProfileWindowTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TwoUsersWindow> m_users;
    // Borrowed from m_users, like m_bob: both are set in initTestCase and must not be used once
    // cleanupTestCase has run.
    AppDriver *m_app = nullptr;
    matrix::MatrixClient *m_bob = nullptr;
    // Bob is a member of this room, so its member list has a row for him, and the invite picker
    // must leave it out.
    QString m_shared;
    // Bob stays outside this room until the picker invites him, which makes it the one room the
    // picker can offer.
    QString m_lounge;
    // Empty until the "Message" button has made the chat; openProfileFromTheTitle needs it filled.
    QString m_directChat;

    matrix::MatrixClient &alice() { return m_users->user(); }

    // Reads the text from the QML item on every call and gives an empty string while the item does
    // not exist, so a polling comparison can start before the sheet has been built.
    QString shownName()
    {
        QQuickItem *name = m_app->item(QStringLiteral("profileName"));
        return name ? name->property("text").toString() : QString();
    }

    // Goes to the direct chat by its location and clicks the title there. It returns with the
    // profile sheet shown, though the name on it may still be loading, so callers poll
    // shownName().
    void openProfileFromTheTitle()
    {
        m_app->container().read(routerProvider)->go(AppRouter::roomLocation(m_directChat));
        QVERIFY(m_app->waitFor(QStringLiteral("chatScreen"), serverWait));
        // The title reads "Chat" as long as the room has no better name to show. Waiting for
        // another text makes sure the click meets a title that already stands for the partner.
        QTRY_VERIFY_WITH_TIMEOUT(m_app->item(QStringLiteral("chatTitleText"))
                                     && m_app->item(QStringLiteral("chatTitleText"))->property("text").toString() != QStringLiteral("Chat"),
                                 serverWait);
        m_app->click(QStringLiteral("chatTitleText"));
        QVERIFY(m_app->waitForPopup(QStringLiteral("userProfileSheet")));
    }

private Q_SLOTS:
    void initTestCase()
    {
        SKIP_WITHOUT_HOMESERVER();
        // Redirects the standard data and settings folders to test locations. It has to come
        // before the window is created, or paths looked up during its construction would be the
        // user's real ones.
        QStandardPaths::setTestModeEnabled(true);
        m_users = std::make_unique<TwoUsersWindow>(QStringLiteral("profilealice"), QStringLiteral("profilebob"));
        m_app = &m_users->app();
        m_bob = &m_users->other();
        // Bob's name is set before any room exists, so that it is in place when he becomes a
        // member of Workshop. The tests then expect "Bob Builder" in the member row and on the
        // profile instead of his user id.
        matrix::ApiPath displayName = matrix::ApiPath::clientV3();
        displayName.lit(u"profile").arg(m_bob->userId()).lit(u"displayname");
        await(m_bob->transport().sendJson(matrix::HttpRequest::put(displayName, QJsonObject{{"displayname", "Bob Builder"}})));
        m_shared = m_users->createRoom(QStringLiteral("Workshop"), true);
        m_lounge = m_users->createRoom(QStringLiteral("Lounge"), false);
    }

    // Resetting an empty pointer does nothing, so this also holds when initTestCase stopped before
    // it made the users.
    void cleanupTestCase() { m_users.reset(); }

    // Without a mouse: Tab reaches the members' header and then each
    // member, brought into view; Return opens the list and the profile.
    void reachesAMemberProfileByKeyboard()
    {
        m_app->container().read(routerProvider)->go(AppRouter::roomLocation(m_shared));
        QVERIFY(m_app->waitFor(QStringLiteral("chatScreen"), serverWait));
        m_app->click(QStringLiteral("roomInfoButton"));
        QVERIFY(m_app->waitForPopup(QStringLiteral("roomInfoSheet")));
        m_app->activate();
        // Presses Tab at most 20 times, and not at all if the item already has the focus. The
        // bound turns an unreachable item into a failed check instead of an endless loop.
        const auto tabTo = [this](const QString &name) {
            for (int step = 0; step < 20 && m_app->focusedName() != name; ++step)
                m_app->press(Qt::Key_Tab);
            return m_app->focusedName() == name;
        };
        QVERIFY(tabTo(QStringLiteral("membersHeader")));
        m_app->press(Qt::Key_Return);
        const QString row = QStringLiteral("member_") + m_bob->userId();
        QVERIFY(m_app->waitFor(row, serverWait));
        QVERIFY(tabTo(row));
        auto *scroller = qobject_cast<QQuickItem *>(m_app->item(QStringLiteral("roomInfoContent")));
        QVERIFY(scroller);
        // The visible area is measured once, but the focused row is measured again on each poll
        // below, because scrolling it into view can take several frames. The row must lie wholly
        // inside; one cut off at the edge does not pass.
        const QRectF shown = scroller->mapRectToScene(QRectF(0, 0, scroller->width(), scroller->height()));
        QQuickItem *focused = m_app->focused();
        QTRY_VERIFY(shown.contains(focused->mapRectToScene(QRectF(0, 0, focused->width(), focused->height()))));
        m_app->press(Qt::Key_Return);
        QVERIFY(m_app->waitForPopup(QStringLiteral("userProfileSheet")));
        QTRY_COMPARE_WITH_TIMEOUT(shownName(), QStringLiteral("Bob Builder"), serverWait);
        // The sheets are closed from the top down, each awaited until it is gone, so the next test
        // starts without a popup over the room. close() belongs to the QML object and is therefore
        // invoked by name.
        QMetaObject::invokeMethod(m_app->popup(QStringLiteral("userProfileSheet"), true), "close");
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->popupShown(QStringLiteral("userProfileSheet")), serverWait);
        QMetaObject::invokeMethod(m_app->popup(QStringLiteral("roomInfoSheet"), true), "close");
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->popupShown(QStringLiteral("roomInfoSheet")), serverWait);
    }

    // A member's row opens the profile; "Message" opens a new direct chat
    // with that member, leaving the sheet of the other room.
    void messagesAMemberFromTheRoomInformation()
    {
        m_app->container().read(routerProvider)->go(AppRouter::roomLocation(m_shared));
        QVERIFY(m_app->waitFor(QStringLiteral("chatScreen"), serverWait));
        m_app->click(QStringLiteral("roomInfoButton"));
        QVERIFY(m_app->waitForPopup(QStringLiteral("roomInfoSheet")));
        QVERIFY(m_app->scrollIntoView(QStringLiteral("membersHeader")));
        m_app->click(QStringLiteral("membersHeader"));
        const QString row = QStringLiteral("member_") + m_bob->userId();
        QVERIFY(m_app->waitFor(row, serverWait));
        QVERIFY(m_app->scrollIntoView(row));
        // A name without a role badge is shown whole, not cut to a few letters.
        QQuickItem *name = nullptr;
        // Each member's row has an item called "memberName", so Bob's is picked out by being
        // inside his row.
        for (QQuickItem *candidate : m_app->items(QStringLiteral("memberName"))) {
            if (m_app->item(row)->isAncestorOf(candidate))
                name = candidate;
        }
        QVERIFY(name);
        QTRY_COMPARE(name->property("text").toString(), QStringLiteral("Bob Builder"));
        QTRY_VERIFY(!name->property("truncated").toBool());
        m_app->click(row);
        QVERIFY(m_app->waitForPopup(QStringLiteral("userProfileSheet")));
        QTRY_COMPARE_WITH_TIMEOUT(shownName(), QStringLiteral("Bob Builder"), serverWait);
        // Escape must close the upper sheet alone. The room information stays open beneath it,
        // which is why the same row can be clicked again without opening the list anew.
        m_app->press(Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->popupShown(QStringLiteral("userProfileSheet")), serverWait);
        QVERIFY(m_app->popupOpen(QStringLiteral("roomInfoSheet")));
        m_app->click(row);
        QVERIFY(m_app->waitForPopup(QStringLiteral("userProfileSheet")));

        m_app->click(QStringLiteral("profileMessageButton"));
        // The chat's id is known only from where the app goes next, so the location has to change
        // before it is read.
        QTRY_VERIFY_WITH_TIMEOUT(m_app->location() != AppRouter::roomLocation(m_shared), serverWait);
        m_directChat = roomIdAt(m_app->location());
        // "%21" is the encoded "!" that a Matrix room id begins with.
        QVERIFY(m_app->location().startsWith(QStringLiteral("/rooms/%21")));
        // Bob is invited and does not accept. The picker test depends on this when it expects the
        // direct chat to be left out.
        QVERIFY(TwoUsersWindow::hasMembership(*m_bob, m_directChat, matrix::Membership::Invite));
        QVERIFY(alice().directChats().value(m_bob->userId()).contains(m_directChat));
        // The sheet belonged to the room left behind.
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->popupShown(QStringLiteral("roomInfoSheet")), serverWait);
    }

    // The direct chat's title opens the partner's profile, as a dialog on a
    // wide window and a bottom sheet on a narrow one.
    void theDirectChatTitleOpensThePartnerProfile()
    {
        openProfileFromTheTitle();
        QTRY_COMPARE_WITH_TIMEOUT(shownName(), QStringLiteral("Bob Builder"), serverWait);
        QCOMPARE(m_app->popup(QStringLiteral("userProfileSheet"), true)->property("asDialog").toBool(), true);
        // The sheet stays open while the window changes, so the same popup has to switch its form.
        // It is looked up again on each poll.
        m_app->window()->resize(599, 800);
        QTRY_COMPARE_WITH_TIMEOUT(m_app->popup(QStringLiteral("userProfileSheet"), true)->property("asDialog").toBool(), false, 20000);
        // Back to the wide form for the picture. The sheet is left open on purpose: the next test
        // clicks its invite button.
        m_app->window()->resize(1280, 800);
        m_app->screenshot(QStringLiteral("user-profile"));
    }

    // The picker offers only the rooms the partner is in no way part of;
    // choosing one invites them, and they receive the invitation.
    void invitesThroughThePicker()
    {
        m_app->click(QStringLiteral("profileInviteButton"));
        QVERIFY(m_app->waitForPopup(QStringLiteral("roomInvitePicker")));
        QQuickItem *list = m_app->waitFor(QStringLiteral("inviteRoomList"));
        QVERIFY(list);
        // Checks the model from here to the end of the test, including every change the searches
        // below cause, and reports a broken row signal as a test failure.
        QAbstractItemModelTester tester(list->property("model").value<QAbstractItemModel *>(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Waiting for Lounge first shows that the list has been filled; only then does the absence
        // of Workshop mean that it was left out.
        QVERIFY(m_app->waitFor(QStringLiteral("inviteRoom_Lounge"), serverWait));
        QVERIFY(!m_app->item(QStringLiteral("inviteRoom_Workshop"))); // joined
        QCOMPARE(list->property("count").toInt(), 1); // the direct chat: invited
        m_app->screenshot(QStringLiteral("room-invite-picker"));

        // "LOUN" is a part of the name in other case and must still match, "cellar" matches
        // nothing and brings up the empty notice, and "lounge" brings the row back for the click.
        m_app->type(QStringLiteral("inviteSearchField"), QStringLiteral("LOUN"));
        QVERIFY(m_app->waitFor(QStringLiteral("inviteRoom_Lounge")));
        m_app->type(QStringLiteral("inviteSearchField"), QStringLiteral("cellar"));
        QVERIFY(m_app->waitFor(QStringLiteral("noInviteRooms")));
        m_app->type(QStringLiteral("inviteSearchField"), QStringLiteral("lounge"));

        m_app->click(QStringLiteral("inviteRoom_Lounge"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_app->popupShown(QStringLiteral("roomInvitePicker")), serverWait);
        // The message names Bob by his user id, not by his display name.
        QTRY_COMPARE_WITH_TIMEOUT(m_app->popup(QStringLiteral("roomFormsSnackBar"))->property("message").toString(),
                                  QStringLiteral("Invited %1 to Lounge").arg(m_bob->userId()), serverWait);
        QCOMPARE(m_app->popup(QStringLiteral("roomFormsSnackBar"))->property("duration").toInt(), 2000);
        // Asked of Bob's client, so the invitation has to have gone through the server and not
        // merely been sent by Alice.
        QVERIFY(TwoUsersWindow::hasMembership(*m_bob, m_lounge, matrix::Membership::Invite));
    }

    // A failed lookup gives the bare profile; no client gives it at once.
    void aMissingUserHasTheBareProfile()
    {
        const QString stranger = QStringLiteral("@nobody-here:localhost");
        UserProfileState state;
        state = await(loadUserProfile(m_app->container().read(activeMatrixClientProvider), stranger));
        // Compares the whole state: apart from the user id, each field must keep its default
        // value, and the failed request must not surface as an exception.
        QCOMPARE(state, UserProfileState{.userId = stranger});
    }
};

QTEST_MAIN(UserProfileWindowTest)
#include "tst_user_profile_window.moc"
