#pragma once

// The test homeserver of the benchmarks, and an account of it generated for
// a benchmark: a new user with rooms of its own, each with a name, a topic
// and a few messages, and the account stored in a program database as the
// sign-in screen stores it.

#include "database/database.h"
#include "features/accounts/data/account_repository_impl.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QUuid>

#include <qcoro/qcorotask.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace ostrel::bench {

// The test homeserver that OSTREL_TEST_HOMESERVER names; without one the
// program ends as skipped (the exit code ctest takes for a skip).
inline QUrl testHomeserverOrSkip()
{
    const QUrl homeserver(qEnvironmentVariable("OSTREL_TEST_HOMESERVER"));
    if (homeserver.isEmpty()) {
        std::printf("skipped: OSTREL_TEST_HOMESERVER is not set (start the test homeserver first)\n");
        std::exit(77);
    }
    return homeserver;
}

// The homeserver's client API, a batch of requests at a time.
class Homeserver
{
public:
    static constexpr int parallelRequests = 12;

    explicit Homeserver(QUrl base) : m_base(std::move(base)) {}

    void setToken(const QString &token) { m_token = token; }

    QJsonObject call(const QByteArray &verb, const QString &path, const QJsonObject &body)
    {
        return callAll(verb, {path}, {body}).value(0);
    }

    // Sends every request, at most parallelRequests at once, each as the user
    // of its entry in `tokens` when given; the answers in order.
    QList<QJsonObject> callAll(const QByteArray &verb, const QStringList &paths, const QList<QJsonObject> &bodies,
                               const QStringList &tokens = {})
    {
        QList<QJsonObject> answers(paths.size());
        int next = 0;
        int running = 0;
        QEventLoop loop;
        std::function<void()> launch = [&] {
            while (running < parallelRequests && next < paths.size()) {
                const int index = next++;
                QNetworkRequest request(m_base.resolved(QUrl(QStringLiteral("/_matrix/client/v3/") + paths.at(index))));
                request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
                const QString token = tokens.isEmpty() ? m_token : tokens.at(index);
                if (!token.isEmpty())
                    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
                QNetworkReply *reply = m_network.sendCustomRequest(request, verb, QJsonDocument(bodies.at(index)).toJson(QJsonDocument::Compact));
                ++running;
                QObject::connect(reply, &QNetworkReply::finished, &loop, [&, reply, index] {
                    answers[index] = QJsonDocument::fromJson(reply->readAll()).object();
                    if (reply->error() != QNetworkReply::NoError)
                        std::fprintf(stderr, "request failed: %s %s\n", qPrintable(paths.at(index)), qPrintable(reply->errorString()));
                    reply->deleteLater();
                    --running;
                    launch();
                    if (running == 0)
                        loop.quit();
                });
            }
        };
        launch();
        if (running > 0)
            loop.exec();
        return answers;
    }

private:
    QUrl m_base;
    QString m_token;
    QNetworkAccessManager m_network;
};

constexpr const char *kPassword = "pw-bench";

struct GeneratedAccount
{
    QString userId;
    QString accessToken;
    // The rooms made for it, "Room 0" first.
    QStringList roomIds = {};
};

// `count` new users named after `prefix`, each signed in on a device
// `deviceId` (the password is kPassword).
inline QList<GeneratedAccount> registerUsers(Homeserver &server, const QString &prefix, int count, const QString &deviceId = QStringLiteral("DEVICE"))
{
    QStringList paths;
    QList<QJsonObject> bodies;
    for (int n = 0; n < count; ++n) {
        paths << QStringLiteral("register");
        bodies << QJsonObject{{"username", prefix + QUuid::createUuid().toString(QUuid::Id128).left(10)}, {"password", kPassword},
                              {"device_id", deviceId}, {"auth", QJsonObject{{"type", "m.login.dummy"}}}};
    }
    QList<GeneratedAccount> users;
    for (const QJsonObject &registered : server.callAll("POST", paths, bodies)) {
        users << GeneratedAccount{registered.value("user_id").toString(), registered.value("access_token").toString()};
        if (users.last().accessToken.isEmpty()) {
            std::fprintf(stderr, "the homeserver registered no user %s\n", qPrintable(prefix));
            std::exit(1);
        }
    }
    return users;
}

// A new user with `rooms` rooms of its own, each with a name, a topic and
// `messagesPerRoom` messages.
inline GeneratedAccount generateAccount(const QUrl &homeserver, int rooms, int messagesPerRoom)
{
    Homeserver server(homeserver);
    GeneratedAccount account = registerUsers(server, QStringLiteral("bench"), 1).constFirst();
    server.setToken(account.accessToken);

    QStringList paths;
    QList<QJsonObject> bodies;
    for (int room = 0; room < rooms; ++room) {
        paths << QStringLiteral("createRoom");
        bodies << QJsonObject{{"name", QStringLiteral("Room %1").arg(room)}, {"topic", QStringLiteral("Plans for week %1").arg(room)}};
    }
    const QList<QJsonObject> created = server.callAll("POST", paths, bodies);
    paths.clear();
    bodies.clear();
    for (const QJsonObject &room : created) {
        account.roomIds << room.value("room_id").toString();
        const QString roomId = QString::fromUtf8(QUrl::toPercentEncoding(account.roomIds.last()));
        for (int n = 0; n < messagesPerRoom; ++n) {
            paths << QStringLiteral("rooms/%1/send/m.room.message/m%2").arg(roomId).arg(n);
            bodies << QJsonObject{{"msgtype", "m.text"}, {"body", QStringLiteral("Message %1 about the release and the coffee machine").arg(n)}};
        }
    }
    server.callAll("PUT", paths, bodies);
    return account;
}

// A message as people write them: 4 to 40 words, every seventh formatted,
// every eleventh with a link.
inline QJsonObject chatMessage(int n, QRandomGenerator &random)
{
    static const QStringList words{"release", "planning", "the", "garden", "tomorrow", "review", "coffee", "deploy",
                                   "meeting", "a", "we", "should", "after", "lunch", "notes", "draft"};
    QStringList body;
    const int length = 4 + int(random.bounded(37));
    for (int word = 0; word < length; ++word)
        body << words.at(random.bounded(words.size()));
    if (n % 11 == 0)
        body << QStringLiteral("https://example.org/notes/%1").arg(n);
    QJsonObject content{{"msgtype", "m.text"}, {"body", body.join(u' ')}};
    if (n % 7 == 0) {
        content.insert("format", "org.matrix.custom.html");
        content.insert("formatted_body", QStringLiteral("<b>%1</b> %2").arg(body.first(), body.mid(1).join(u' ')));
    }
    return content;
}

// Others who talk in the account's rooms `roomIds`: `people` new users, each
// with a display name, invited to and joined in each room, then `messages`
// messages sent to each room by them in turn.
inline void addConversation(const QUrl &homeserver, const GeneratedAccount &owner, const QStringList &roomIds, int people, int messages)
{
    static const QStringList names{"Alice Moreau", "Bashir Okafor", "Chen Wei", "Dagny Lund", "Emeka Obi", "Farah Haddad"};
    Homeserver server(homeserver);
    const QList<GeneratedAccount> others = registerUsers(server, QStringLiteral("talker"), people);
    QStringList paths;
    QList<QJsonObject> bodies;
    QStringList tokens;
    const auto add = [&](const QString &path, const QJsonObject &body, const QString &token) {
        paths << path;
        bodies << body;
        tokens << token;
    };
    const auto sendAll = [&](const QByteArray &verb) {
        server.callAll(verb, paths, bodies, tokens);
        paths.clear();
        bodies.clear();
        tokens.clear();
    };
    for (int n = 0; n < people; ++n) {
        const QString user = QString::fromUtf8(QUrl::toPercentEncoding(others.at(n).userId));
        add(QStringLiteral("profile/%1/displayname").arg(user), {{"displayname", names.at(n % names.size())}}, others.at(n).accessToken);
    }
    sendAll("PUT");
    for (const QString &roomId : roomIds) {
        const QString room = QString::fromUtf8(QUrl::toPercentEncoding(roomId));
        for (const GeneratedAccount &other : others)
            add(QStringLiteral("rooms/%1/invite").arg(room), {{"user_id", other.userId}}, owner.accessToken);
    }
    sendAll("POST");
    for (const QString &roomId : roomIds) {
        const QString room = QString::fromUtf8(QUrl::toPercentEncoding(roomId));
        for (const GeneratedAccount &other : others)
            add(QStringLiteral("rooms/%1/join").arg(room), {}, other.accessToken);
    }
    sendAll("POST");
    QRandomGenerator random(7);
    for (const QString &roomId : roomIds) {
        const QString room = QString::fromUtf8(QUrl::toPercentEncoding(roomId));
        for (int n = 0; n < messages; ++n)
            add(QStringLiteral("rooms/%1/send/m.room.message/talk%2").arg(room).arg(n), chatMessage(n, random), others.at(n % people).accessToken);
    }
    sendAll("PUT");
}

// The rooms the account has joined, as the homeserver lists them.
inline QStringList joinedRooms(const QUrl &homeserver, const GeneratedAccount &account)
{
    Homeserver server(homeserver);
    server.setToken(account.accessToken);
    QStringList ids;
    for (const QJsonValue &id : server.callAll("GET", {QStringLiteral("joined_rooms")}, {QJsonObject()}).value(0).value("joined_rooms").toArray())
        ids << id.toString();
    return ids;
}

// Stores the account as the sign-in screen does, in the database at `locator`.
inline void storeAccount(const sql::SqlDatabase::Locator &locator, const QUrl &homeserver, const GeneratedAccount &generated)
{
    auto database = std::make_shared<OstrelDatabase>(locator);
    AccountRepositoryImpl repository(database);
    const AccountModel account{generated.userId, homeserver.toString(), generated.accessToken, QStringLiteral("DEVICE"),
                               std::nullopt, std::nullopt, QStringLiteral("matrix"), false, QDateTime::currentDateTime()};
    QCoro::waitFor(repository.saveAccount(account));
    QCoro::waitFor(repository.setActiveAccount(account.userId));
    database->close();
}

} // namespace ostrel::bench
