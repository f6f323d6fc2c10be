#pragma once

// The program's window signed in to the test homeserver as one new user, and
// beside it a Matrix client of a second new user, for tests of what one does
// and the other receives.

#include "features/accounts/app_driver.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "matrix/homeserver_fixture.h"
#include "matrix/rooms/room.h"

namespace ostrel::testing {

class TwoUsersWindow
{
public:
    static constexpr int serverWait = 60000;

    TwoUsersWindow(const QString &userPrefix, const QString &otherPrefix)
    {
        using namespace matrix::test;
        const TestUser user = registerUser(userPrefix);
        m_other = loggedInClient(m_dir, QStringLiteral("other.sqlite"), registerUser(otherPrefix));
        m_app = std::make_unique<AppDriver>(m_dir.filePath(QStringLiteral("ostrel_app.sqlite")));
        m_app->window()->resize(1280, 800);
        m_app->signIn(testHomeserver().toString(), user.localpart, user.password);
    }

    ~TwoUsersWindow()
    {
        m_app.reset();
        matrix::test::await(m_other->dispose());
    }

    const QTemporaryDir &dir() const { return m_dir; }
    AppDriver &app() { return *m_app; }
    // The signed-in user's client.
    matrix::MatrixClient &user() { return *m_app->container().read(activeMatrixClientProvider); }
    matrix::MatrixClient &other() { return *m_other; }

    static bool hasMembership(matrix::MatrixClient &client, const QString &roomId, matrix::Membership membership)
    {
        return QTest::qWaitFor([&] { return client.room(roomId) && client.room(roomId)->membership() == membership; }, serverWait);
    }

    // A room of the signed-in user, the other invited when `withOther`
    // and then joined.
    QString createRoom(const QString &name, bool withOther)
    {
        matrix::directory_requests::CreateRoomOptions options;
        options.name = name;
        if (withOther)
            options.invite = {m_other->userId()};
        const QString roomId = matrix::test::await(user().createRoom(options));
        if (withOther && hasMembership(other(), roomId, matrix::Membership::Invite))
            matrix::test::await(m_other->joinRoom(roomId));
        hasMembership(user(), roomId, matrix::Membership::Join);
        return roomId;
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<matrix::MatrixClient> m_other;
    std::unique_ptr<AppDriver> m_app;
};

} // namespace ostrel::testing
