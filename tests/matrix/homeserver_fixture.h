/*
 * Registers throwaway users on the test homeserver, logs clients in as them and waits for what
 * their syncs bring. A test begins with SKIP_WITHOUT_HOMESERVER(), registers a user and hands it
 * to loggedInClient(), whose client then goes to waitForEvent() or waitForRoom(). Setup steps
 * throw when they fail, while those two waits report a timeout through an empty result.
 */
#pragma once

// The test homeserver (scripts/test-homeserver): its address comes from
// OSTREL_TEST_HOMESERVER, set by scripts/test. Users are registered with
// fresh names, so tests never meet each other's leftovers.

#include "matrix/client/matrix_client.h"
#include "matrix/store/client_store.h"
#include "matrix/transport/http_transport.h"

#include "matrix_test_support.h"

#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <memory>

namespace ostrel::matrix::test {

inline QUrl testHomeserver()
{
    return QUrl(qEnvironmentVariable("OSTREL_TEST_HOMESERVER"));
}

// A macro rather than a function because QSKIP returns from the function it is expanded in: it has
// to stand in the test function itself, before anything that contacts the server.
#define SKIP_WITHOUT_HOMESERVER()                                                                                    \
    do {                                                                                                             \
        if (ostrel::matrix::test::testHomeserver().isEmpty())                                                        \
            QSKIP("OSTREL_TEST_HOMESERVER is not set: run through scripts/test, which starts the test homeserver"); \
    } while (false)

struct TestUser
{
    QString localpart;
    QString password;
    QString userId() const { return QStringLiteral("@%1:localhost").arg(localpart); }
};

inline TestUser registerUser(const QString &prefix)
{
    // Ten hex digits of a random UUID make the name fresh: the prefix alice gives something like
    // alice3f9c0a71be, with the password pw-alice.
    TestUser user{prefix + QUuid::createUuid().toString(QUuid::Id128).left(10), QStringLiteral("pw-") + prefix};
    HttpTransport transport;
    transport.setHomeserver(testHomeserver());
    const QJsonObject body{{QStringLiteral("username"), user.localpart},
                           {QStringLiteral("password"), user.password},
                           {QStringLiteral("auth"), QJsonObject{{QStringLiteral("type"), QStringLiteral("m.login.dummy")}}}};
    HttpRequest request = HttpRequest::post(ApiPath::clientV3().lit(u"register"), body);
    request.authenticated = false;
    await(transport.sendJson(std::move(request)));
    return user;
}

// A client over a store file in `dir`, logged in as `user` and synced once;
// with end-to-end encryption when `crypto` installs it.
inline std::unique_ptr<MatrixClient> loggedInClient(const QTemporaryDir &dir, const QString &file, const TestUser &user,
                                                    const CryptoInstaller &crypto = {})
{
    auto store = await(ClientStore::open(dir.filePath(file), file));
    auto client = std::make_unique<MatrixClient>(file, store);
    // Has to come before the login, so that encryption is in place for the first sync.
    if (crypto)
        client->setCryptoInstaller(crypto);
    client->setHomeserver(testHomeserver());
    await(client->loginWithPassword(user.localpart, user.password));
    MatrixClient *raw = client.get();
    require([raw] { return !raw->syncToken().isEmpty(); }, "the first sync did not complete");
    return client;
}

// The first loaded event of the room that satisfies `match`, waiting for it.
template <typename Match>
std::optional<RoomEvent> waitForEvent(MatrixClient &client, const QString &roomId, Match match, int timeoutMs = 15000)
{
    std::optional<RoomEvent> found;
    waitUntil([&] {
        Room *room = client.room(roomId);
        if (!room)
            return false;
        for (const RoomEvent &event : room->timeline().events()) {
            // Events in any other send state are passed over, so a message still being sent does
            // not count as found.
            if (event.sendState == SendState::Sent && match(event)) {
                found = event;
                return true;
            }
        }
        return false;
    }, timeoutMs);
    return found;
}

inline Room *waitForRoom(MatrixClient &client, const QString &roomId, Membership membership)
{
    // The wait's own result is dropped: the lookup below decides, and a timeout ends in nullptr,
    // which the caller has to check.
    waitUntil([&] { return client.room(roomId) && client.room(roomId)->membership() == membership; });
    Room *room = client.room(roomId);
    return room && room->membership() == membership ? room : nullptr;
}

} // namespace ostrel::matrix::test
