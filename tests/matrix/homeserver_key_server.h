#pragma once

// The test homeserver's own key and to-device endpoints for the devices of
// e2ee_test_support.h: each device logs in as itself and sends the client's
// own requests, so a wrong request meets the real server's answer.

#include "matrix/e2ee/keys_requests.h"

#include "e2ee_test_support.h"
#include "homeserver_fixture.h"

#include <QJsonDocument>

#include <map>

namespace ostrel::matrix::test {

class HomeserverKeyServer : public KeyServer
{
public:
    // A fresh user named after `name`, whose devices log in as they are made.
    QString registerUser(const QString &name)
    {
        const TestUser user = test::registerUser(name);
        m_users.insert(user.userId(), user);
        return user.userId();
    }

    // A device signed in elsewhere (at its registration, say): its requests
    // go with `accessToken`.
    void addSignedInDevice(const QString &userId, const QString &deviceId, const QString &accessToken)
    {
        Device &made = m_devices[{userId, deviceId}];
        made.transport.setHomeserver(testHomeserver());
        made.transport.setAccessToken(accessToken);
    }

    QJsonObject upload(const QString &userId, const QString &deviceId, const QJsonObject &body) override
    {
        return await(e2ee::keys_requests::upload(device(userId, deviceId).transport, body));
    }

    QJsonObject query(const QString &userId, const QString &deviceId, const QJsonObject &body) override
    {
        return await(e2ee::keys_requests::query(device(userId, deviceId).transport, body));
    }

    QJsonObject claim(const QString &userId, const QString &deviceId, const QJsonObject &body) override
    {
        return await(e2ee::keys_requests::claim(device(userId, deviceId).transport, body));
    }

    void send(const QString &userId, const QString &deviceId, const ToDeviceMessages &messages) override
    {
        await(e2ee::keys_requests::sendToDevice(device(userId, deviceId).transport, messages));
    }

    // A to-device event in the clear, sent by the device (`sender`, `senderDevice`).
    void sendPlain(const QString &sender, const QString &senderDevice, const QString &userId, const QString &deviceId,
                   const QString &type, const QJsonObject &content)
    {
        ToDeviceMessages messages{type, {}};
        messages.add(userId, deviceId, content);
        send(sender, senderDevice, messages);
    }

    // The one-time key counts the server holds for the device.
    QJsonObject counts(const QString &userId, const QString &deviceId)
    {
        return upload(userId, deviceId, {}).value(QStringLiteral("one_time_key_counts")).toObject();
    }

    // Publishes the user's cross-signing keys as sent (each may be empty),
    // confirming with the user's password when the server asks.
    void publishCrossSigningKeys(const QString &userId, const QString &deviceId, const QJsonObject &master,
                                 const QJsonObject &selfSigning, const QJsonObject &userSigning)
    {
        QJsonObject body;
        const auto add = [&body](const char *name, const QJsonObject &key) {
            if (!key.isEmpty())
                body.insert(QLatin1String(name), key);
        };
        add("master_key", master);
        add("self_signing_key", selfSigning);
        add("user_signing_key", userSigning);
        HttpTransport &transport = device(userId, deviceId).transport;
        const ApiPath path = ApiPath::clientV3().lit(u"keys/device_signing/upload");
        HttpResponse answer = await(transport.send(HttpRequest::post(path, body)));
        if (answer.status == 401) {
            const TestUser &user = m_users[userId];
            body.insert(QStringLiteral("auth"),
                        QJsonObject{{QStringLiteral("type"), QStringLiteral("m.login.password")},
                                    {QStringLiteral("identifier"), QJsonObject{{QStringLiteral("type"), QStringLiteral("m.id.user")},
                                                                               {QStringLiteral("user"), user.localpart}}},
                                    {QStringLiteral("password"), user.password},
                                    {QStringLiteral("session"), QJsonDocument::fromJson(answer.body)
                                                                    .object()
                                                                    .value(QStringLiteral("session"))}});
            answer = await(transport.send(HttpRequest::post(path, body)));
        }
        if (answer.status != 200)
            throw std::runtime_error("the server refused the cross-signing keys: " + answer.body.toStdString());
    }

    // POST /keys/signatures/upload of `signed` (user id -> key id -> the
    // signed object); a signature the server refuses fails the test.
    void uploadSignatures(const QString &userId, const QString &deviceId, const QJsonObject &signedObjects)
    {
        const QJsonObject answer = await(device(userId, deviceId).transport.sendJson(
            HttpRequest::post(ApiPath::clientV3().lit(u"keys/signatures/upload"), signedObjects)));
        if (!answer.value(QStringLiteral("failures")).toObject().isEmpty())
            throw std::runtime_error("the server refused a signature: " + QJsonDocument(answer).toJson().toStdString());
    }

    // GET /sync since the device's last one, without waiting.
    SyncCryptoInput sync(const QString &userId, const QString &deviceId) override
    {
        Device &session = device(userId, deviceId);
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("timeout"), QStringLiteral("0"));
        if (!session.since.isEmpty())
            addQueryValue(query, QStringLiteral("since"), session.since);
        const QJsonObject answer = await(session.transport.sendJson(HttpRequest::get(ApiPath::clientV3().lit(u"sync"), query)));
        session.since = answer.value(QStringLiteral("next_batch")).toString();

        SyncCryptoInput input;
        for (const QJsonValue &event : answer.value(QStringLiteral("to_device")).toObject().value(QStringLiteral("events")).toArray())
            input.toDevice.append(event.toObject());
        input.deviceLists = answer.value(QStringLiteral("device_lists")).toObject();
        input.oneTimeKeysCounts = answer.value(QStringLiteral("device_one_time_keys_count")).toObject();
        const QJsonValue fallback = answer.value(QStringLiteral("device_unused_fallback_key_types"));
        if (fallback.isArray())
            input.unusedFallbackKeyTypes = fallback.toVariant().toStringList();
        return input;
    }

private:
    struct Device
    {
        HttpTransport transport;
        QString since;
    };

    // The device's session, logged in with its own device id the first time.
    Device &device(const QString &userId, const QString &deviceId)
    {
        const auto known = m_devices.find({userId, deviceId});
        if (known != m_devices.end())
            return known->second;
        if (!m_users.contains(userId))
            throw std::runtime_error("a device of a user this server did not register");
        const TestUser &user = m_users[userId];
        Device &made = m_devices[{userId, deviceId}];
        made.transport.setHomeserver(testHomeserver());
        const QJsonObject body{
            {QStringLiteral("type"), QStringLiteral("m.login.password")},
            {QStringLiteral("identifier"),
             QJsonObject{{QStringLiteral("type"), QStringLiteral("m.id.user")}, {QStringLiteral("user"), user.localpart}}},
            {QStringLiteral("password"), user.password},
            {QStringLiteral("device_id"), deviceId}};
        HttpRequest login = HttpRequest::post(ApiPath::clientV3().lit(u"login"), body);
        login.authenticated = false;
        const QJsonObject answer = await(made.transport.sendJson(std::move(login)));
        made.transport.setAccessToken(answer.value(QStringLiteral("access_token")).toString());
        return made;
    }

    QHash<QString, TestUser> m_users;
    std::map<std::pair<QString, QString>, Device> m_devices;
};

} // namespace ostrel::matrix::test
