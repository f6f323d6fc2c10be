#pragma once

// Devices of end-to-end encryption talking to the homeserver's key and
// to-device endpoints: the real one (homeserver_key_server.h) or an
// in-memory stand-in for the cases that tamper with what the server says.

#include "matrix/e2ee/algorithms.h"
#include "matrix/e2ee/crypto_machine.h"
#include "matrix/e2ee/sqlite_crypto_store.h"
#include "matrix/store/store_worker.h"

#include "matrix_test_support.h"

#include <QJsonArray>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <map>
#include <memory>

namespace ostrel::matrix::test {

using namespace ostrel::matrix::e2ee;

// /keys/upload, /keys/query, /keys/claim, /sendToDevice and the crypto part
// of /sync, each sent as the device (`userId`, `deviceId`).
class KeyServer
{
public:
    virtual ~KeyServer() = default;
    virtual QJsonObject upload(const QString &userId, const QString &deviceId, const QJsonObject &body) = 0;
    virtual QJsonObject query(const QString &userId, const QString &deviceId, const QJsonObject &body) = 0;
    virtual QJsonObject claim(const QString &userId, const QString &deviceId, const QJsonObject &body) = 0;
    virtual void send(const QString &userId, const QString &deviceId, const ToDeviceMessages &messages) = 0;
    // What the device's next sync brings: its to-device events, device lists
    // and key counts.
    virtual SyncCryptoInput sync(const QString &userId, const QString &deviceId) = 0;
};

// What a homeserver does with those endpoints, in memory, for the devices of
// one test; tests may tamper with what it holds and answers.
class FakeKeyServer : public KeyServer
{
public:
    QJsonObject upload(const QString &userId, const QString &deviceId, const QJsonObject &body) override
    {
        const QString device = userId + QLatin1Char('|') + deviceId;
        if (body.contains(QStringLiteral("device_keys")))
            deviceKeys[userId][deviceId] = body.value(QStringLiteral("device_keys")).toObject();
        const QJsonObject keys = body.value(QStringLiteral("one_time_keys")).toObject();
        for (auto it = keys.begin(); it != keys.end(); ++it)
            m_oneTimeKeys[device].append(QJsonObject{{it.key(), it.value()}});
        const QJsonObject fallback = body.value(QStringLiteral("fallback_keys")).toObject();
        if (!fallback.isEmpty())
            m_fallbackKeys[device] = fallback;
        return QJsonObject{{QStringLiteral("one_time_key_counts"), counts(userId, deviceId)}};
    }

    QJsonObject counts(const QString &userId, const QString &deviceId) const
    {
        return QJsonObject{{signedCurve25519, int(m_oneTimeKeys.value(userId + QLatin1Char('|') + deviceId).size())}};
    }

    // The devices asked for of each user (all of them for an empty list);
    // users of `unreachableServers` go to "failures" as the homeserver
    // does when a remote server does not answer.
    QJsonObject query(const QJsonObject &body) const
    {
        QJsonObject answer;
        QJsonObject failures;
        const QJsonObject users = body.value(QStringLiteral("device_keys")).toObject();
        for (auto it = users.begin(); it != users.end(); ++it) {
            if (isUnreachable(it.key(), failures))
                continue;
            const QJsonArray wanted = it.value().toArray();
            QJsonObject devices;
            const QHash<QString, QJsonObject> published = deviceKeys.value(it.key());
            for (auto device = published.begin(); device != published.end(); ++device) {
                if (wanted.isEmpty() || wanted.contains(device.key()))
                    devices.insert(device.key(), device.value());
            }
            answer.insert(it.key(), devices);
        }
        return QJsonObject{{QStringLiteral("device_keys"), answer}, {QStringLiteral("failures"), failures}};
    }

    QJsonObject query(const QString &, const QString &, const QJsonObject &body) override { return query(body); }

    // One one-time key per device, else its fallback key.
    QJsonObject claim(const QJsonObject &body)
    {
        QJsonObject answer;
        QJsonObject failures;
        const QJsonObject users = body.value(QStringLiteral("one_time_keys")).toObject();
        for (auto user = users.begin(); user != users.end(); ++user) {
            if (isUnreachable(user.key(), failures))
                continue;
            QJsonObject devices;
            const QJsonObject wanted = user.value().toObject();
            for (auto device = wanted.begin(); device != wanted.end(); ++device) {
                if (keylessDevices.contains(user.key() + QLatin1Char('|') + device.key()))
                    continue;
                QList<QJsonObject> &keys = m_oneTimeKeys[user.key() + QLatin1Char('|') + device.key()];
                const QJsonObject key = keys.isEmpty() ? m_fallbackKeys.value(user.key() + QLatin1Char('|') + device.key())
                                                       : keys.takeFirst();
                if (!key.isEmpty())
                    devices.insert(device.key(), key);
            }
            answer.insert(user.key(), devices);
        }
        return QJsonObject{{QStringLiteral("one_time_keys"), answer}, {QStringLiteral("failures"), failures}};
    }

    QJsonObject claim(const QString &, const QString &, const QJsonObject &body) override { return claim(body); }

    // PUT /sendToDevice/{type}/{txnId} with the messages' body, delivered as
    // from `sender` whoever sent it.
    void send(const QString &sender, const ToDeviceMessages &messages)
    {
        const QJsonObject users = messages.body().value(QStringLiteral("messages")).toObject();
        for (auto user = users.begin(); user != users.end(); ++user) {
            const QJsonObject devices = user.value().toObject();
            for (auto device = devices.begin(); device != devices.end(); ++device)
                sendPlain(sender, user.key(), device.key(), messages.eventType, device.value().toObject());
        }
    }

    void sendPlain(const QString &sender, const QString &userId, const QString &deviceId, const QString &type,
                   const QJsonObject &content)
    {
        m_inbox[userId + QLatin1Char('|') + deviceId].append(QJsonObject{
            {QStringLiteral("type"), type}, {QStringLiteral("sender"), sender}, {QStringLiteral("content"), content}});
    }

    void send(const QString &userId, const QString &, const ToDeviceMessages &messages) override
    {
        send(userId, messages);
    }

    SyncCryptoInput sync(const QString &userId, const QString &deviceId) override
    {
        return SyncCryptoInput{m_inbox.take(userId + QLatin1Char('|') + deviceId), {}, counts(userId, deviceId),
                               QStringList{signedCurve25519}};
    }

    // user id -> device id -> published device keys; tests may tamper with them.
    QHash<QString, QHash<QString, QJsonObject>> deviceKeys;
    // "user|device" of devices whose one-time and fallback keys are not
    // handed out (as before a new device uploaded them).
    QSet<QString> keylessDevices;
    // Server names ("hs" of "@alice:hs") whose users are answered as
    // failures.
    QSet<QString> unreachableServers;

private:
    bool isUnreachable(const QString &userId, QJsonObject &failures) const
    {
        const QString server = userId.section(QLatin1Char(':'), 1);
        if (!unreachableServers.contains(server))
            return false;
        failures.insert(server, QJsonObject{{QStringLiteral("status"), 503},
                                            {QStringLiteral("message"), QStringLiteral("Not ready for retry")}});
        return true;
    }

    QHash<QString, QList<QJsonObject>> m_oneTimeKeys;
    QHash<QString, QJsonObject> m_fallbackKeys;
    QHash<QString, QList<QJsonObject>> m_inbox;
};

// One device: its machine over a crypto store in its own file, and the
// server it talks to. The clock is the test's.
class TestDevice
{
public:
    static QByteArray randomPickleKey()
    {
        QByteArray key(32, Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(key.data()), key.size() / 4);
        return key;
    }

    TestDevice(KeyServer &server, const QString &userId, const QString &deviceId, const qint64 &now,
               const QByteArray &pickleKey = randomPickleKey())
        : m_server(server)
        , m_userId(userId)
        , m_deviceId(deviceId)
        , m_clock([&now] { return now; })
        , m_pickleKey(pickleKey)
    {
        QVERIFY(m_folder.isValid());
        reopen();
        uploadKeys();
    }

    // The store file goes with the folder: close it first.
    ~TestDevice()
    {
        await(m_machine->flush());
        m_machine.reset();
        await(StoreWorker::shared().run([] {}));
    }

    CryptoMachine &machine() { return *m_machine; }
    CryptoMachine *operator->() { return m_machine.get(); }
    const QString &userId() const { return m_userId; }
    const QString &deviceId() const { return m_deviceId; }
    QString storePath() const { return m_folder.filePath(QStringLiteral("store.sqlite")); }
    const QByteArray &pickleKey() const { return m_pickleKey; }

    // Drops the machine and opens a new one over the same store file and key.
    void reopen()
    {
        if (m_machine)
            await(m_machine->flush());
        m_machine.reset();
        std::shared_ptr<SqliteCryptoStore> store = await(SqliteCryptoStore::open(storePath()));
        m_machine = await(CryptoMachine::open(store, m_pickleKey, m_userId, m_deviceId, m_clock));
    }

    void uploadKeys()
    {
        if (std::optional<QJsonObject> body = m_machine->keysUploadBody())
            m_machine->receiveKeysUploadResponse(m_server.upload(m_userId, m_deviceId, *body));
    }

    // Follows `users`, fetches their devices and opens Olm sessions with them.
    void meet(const QStringList &users)
    {
        m_machine->trackUsers(users);
        if (std::optional<QJsonObject> query = m_machine->keysQueryBody())
            m_machine->receiveKeysQueryResponse(m_server.query(m_userId, m_deviceId, *query));
        if (std::optional<QJsonObject> claim = m_machine->keysClaimBody(users))
            m_machine->receiveKeysClaimResponse(m_server.claim(m_userId, m_deviceId, *claim));
    }

    // The device's next sync; `deviceLists` stands for the server's when given.
    SyncCryptoResult sync(const QJsonObject &deviceLists = {})
    {
        SyncCryptoInput input = m_server.sync(m_userId, m_deviceId);
        if (!deviceLists.isEmpty())
            input.deviceLists = deviceLists;
        return m_machine->receiveSync(input);
    }

    // Shares the room key with `members` and sends one encrypted message.
    RoomEvent send(const QString &roomId, const QStringList &members, const QString &body)
    {
        meet(members);
        m_server.send(m_userId, m_deviceId, m_machine->shareRoomKey(roomId, members));
        RoomEvent event;
        event.eventId = QStringLiteral("$%1-%2").arg(m_deviceId).arg(++m_sent);
        event.roomId = roomId;
        event.type = encryptedEventType;
        event.sender = m_userId;
        event.originServerTs = m_clock();
        const QJsonObject content{{QStringLiteral("msgtype"), QStringLiteral("m.text")}, {QStringLiteral("body"), body}};
        event.content = m_machine->encryptRoomEvent(roomId, QStringLiteral("m.room.message"), content);
        return event;
    }

private:
    KeyServer &m_server;
    QString m_userId;
    QString m_deviceId;
    CryptoMachine::Clock m_clock;
    QByteArray m_pickleKey;
    QTemporaryDir m_folder;
    std::unique_ptr<CryptoMachine> m_machine;
    int m_sent = 0;
};

// The body of a decrypted message, or the failure's text.
inline QString readBody(TestDevice &device, const RoomEvent &event)
{
    const RoomDecryption result = device->decryptRoomEvent(event);
    return result.isDecrypted() ? result.decrypted->event.body() : result.failureText();
}

} // namespace ostrel::matrix::test
