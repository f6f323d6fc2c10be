#pragma once

// A stand-in for Telegram's side of TDLib, over the scripted entry points:
// it answers the parameters, the phone number, the code, the password,
// getMe, getChats and logOut as TDLib does, and any other request with an
// error. A directory counts as signed in
// while it holds the marker file that a completed sign-in writes there, with
// the database key it was opened with; another key is refused as TDLib
// refuses it.

#include "fake_td_json.h"

#include <QFile>
#include <QJsonArray>

#include <mutex>

namespace ostrel::testing {

class FakeTelegram
{
public:
    QString code = QStringLiteral("12345");
    QString password;              // empty: no two-step verification
    QString floodPhonePrefix = QStringLiteral("+1555999");
    qint64 userId = 777000123;
    QString firstName = QStringLiteral("Ada");
    QString lastName = QStringLiteral("Lovelace");

    static QString marker(const QString &directory) { return directory + QStringLiteral("/fake_session"); }

    // Becomes the responder of the scripted entry points.
    void install()
    {
        FakeTdJson::instance().reset([this](TdClientHandle client, const QJsonObject &request) { return respond(client, request); });
    }

private:
    struct Session
    {
        QString directory;
        QString key;
        bool ready = false;
    };

    QList<QByteArray> respond(TdClientHandle client, const QJsonObject &request)
    {
        const std::lock_guard locker(m_lock);
        const QString type = request.value(QStringLiteral("@type")).toString();
        Session &session = m_sessions[client];
        if (request.isEmpty())
            return {FakeTdJson::authState(QStringLiteral("authorizationStateWaitTdlibParameters"))};
        if (type == QLatin1String("setTdlibParameters"))
            return parameters(session, request);
        if (type == QLatin1String("setAuthenticationPhoneNumber")) {
            if (request.value(QStringLiteral("phone_number")).toString().startsWith(floodPhonePrefix))
                return {FakeTdJson::error(request, 429, QStringLiteral("FLOOD_WAIT_90"))};
            return {FakeTdJson::ok(request), FakeTdJson::authState(QStringLiteral("authorizationStateWaitCode"))};
        }
        if (type == QLatin1String("checkAuthenticationCode")) {
            if (request.value(QStringLiteral("code")).toString() != code)
                return {FakeTdJson::error(request, 400, QStringLiteral("PHONE_CODE_INVALID"))};
            if (!password.isEmpty())
                return {FakeTdJson::ok(request), FakeTdJson::authState(QStringLiteral("authorizationStateWaitPassword"))};
            return signIn(session, request);
        }
        if (type == QLatin1String("checkAuthenticationPassword")) {
            if (request.value(QStringLiteral("password")).toString() != password)
                return {FakeTdJson::error(request, 400, QStringLiteral("PASSWORD_HASH_INVALID"))};
            return signIn(session, request);
        }
        if (type == QLatin1String("getMe"))
            return {FakeTdJson::answer(request, {{QStringLiteral("@type"), QStringLiteral("user")}, {QStringLiteral("id"), userId},
                                                 {QStringLiteral("first_name"), firstName}, {QStringLiteral("last_name"), lastName}})};
        if (type == QLatin1String("getChats")) {
            if (!session.ready)
                return {FakeTdJson::error(request, 401, QStringLiteral("Unauthorized"))};
            return {FakeTdJson::answer(request, {{QStringLiteral("@type"), QStringLiteral("chats")}, {QStringLiteral("chat_ids"), QJsonArray()}})};
        }
        if (type == QLatin1String("logOut")) {
            QFile::remove(marker(session.directory));
            return {FakeTdJson::ok(request), FakeTdJson::authState(QStringLiteral("authorizationStateLoggingOut")),
                    FakeTdJson::authState(QStringLiteral("authorizationStateClosed"))};
        }
        // As TDLib answers a request it has no class for: a wrong request
        // fails its test.
        return {FakeTdJson::error(request, 400, QStringLiteral("Unknown class \"%1\"").arg(type))};
    }

    QList<QByteArray> parameters(Session &session, const QJsonObject &request)
    {
        session.directory = request.value(QStringLiteral("database_directory")).toString();
        session.key = request.value(QStringLiteral("database_encryption_key")).toString();
        QFile stored(marker(session.directory));
        if (!stored.open(QIODevice::ReadOnly))
            return {FakeTdJson::ok(request), FakeTdJson::authState(QStringLiteral("authorizationStateWaitPhoneNumber"))};
        if (QString::fromLatin1(stored.readAll()) != session.key)
            return {FakeTdJson::error(request, 401, QStringLiteral("Wrong database encryption key"))};
        session.ready = true;
        return {FakeTdJson::ok(request), FakeTdJson::authState(QStringLiteral("authorizationStateReady"))};
    }

    QList<QByteArray> signIn(Session &session, const QJsonObject &request)
    {
        QFile stored(marker(session.directory));
        if (stored.open(QIODevice::WriteOnly))
            stored.write(session.key.toLatin1());
        session.ready = true;
        return {FakeTdJson::ok(request), FakeTdJson::authState(QStringLiteral("authorizationStateReady"))};
    }

    std::mutex m_lock;
    std::map<TdClientHandle, Session> m_sessions;
};

} // namespace ostrel::testing
