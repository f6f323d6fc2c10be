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

    // Sends every request, at most parallelRequests at once; the answers in order.
    QList<QJsonObject> callAll(const QByteArray &verb, const QStringList &paths, const QList<QJsonObject> &bodies)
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
                if (!m_token.isEmpty())
                    request.setRawHeader("Authorization", "Bearer " + m_token.toUtf8());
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
};

// A new user with `rooms` rooms of its own, each with a name, a topic and
// `messagesPerRoom` messages.
inline GeneratedAccount generateAccount(const QUrl &homeserver, int rooms, int messagesPerRoom)
{
    Homeserver server(homeserver);
    const QString localpart = QStringLiteral("bench") + QUuid::createUuid().toString(QUuid::Id128).left(10);
    const QJsonObject registered = server.call("POST", QStringLiteral("register"),
                                               {{"username", localpart}, {"password", kPassword},
                                                {"device_id", "DEVICE"}, {"auth", QJsonObject{{"type", "m.login.dummy"}}}});
    const GeneratedAccount account{registered.value("user_id").toString(), registered.value("access_token").toString()};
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
        const QString roomId = QString::fromUtf8(QUrl::toPercentEncoding(room.value("room_id").toString()));
        for (int n = 0; n < messagesPerRoom; ++n) {
            paths << QStringLiteral("rooms/%1/send/m.room.message/m%2").arg(roomId).arg(n);
            bodies << QJsonObject{{"msgtype", "m.text"}, {"body", QStringLiteral("Message %1 about the release and the coffee machine").arg(n)}};
        }
    }
    server.callAll("PUT", paths, bodies);
    return account;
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
