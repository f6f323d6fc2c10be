#pragma once

// Devices of end-to-end encryption talking through an in-memory stand-in for
// the homeserver's key and to-device endpoints.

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

// What a homeserver does with /keys/upload, /keys/query, /keys/claim and
// /sendToDevice, for the devices of one test.
class FakeKeyServer
{
public:
    QJsonObject upload(const QString &userId, const QString &deviceId, const QJsonObject &body)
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

    QJsonObject query(const QJsonObject &body) const
    {
        QJsonObject answer;
        const QJsonObject users = body.value(QStringLiteral("device_keys")).toObject();
        for (auto it = users.begin(); it != users.end(); ++it) {
            QJsonObject devices;
            const QHash<QString, QJsonObject> published = deviceKeys.value(it.key());
            for (auto device = published.begin(); device != published.end(); ++device)
                devices.insert(device.key(), device.value());
            answer.insert(it.key(), devices);
        }
        return QJsonObject{{QStringLiteral("device_keys"), answer}};
    }

    // One one-time key per device, else its fallback key.
    QJsonObject claim(const QJsonObject &body)
    {
        QJsonObject answer;
        const QJsonObject users = body.value(QStringLiteral("one_time_keys")).toObject();
        for (auto user = users.begin(); user != users.end(); ++user) {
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
        return QJsonObject{{QStringLiteral("one_time_keys"), answer}};
    }

    // PUT /sendToDevice/{type}/{txnId} with the messages' body.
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

    QList<QJsonObject> takeInbox(const QString &userId, const QString &deviceId)
    {
        return m_inbox.take(userId + QLatin1Char('|') + deviceId);
    }

    // user id -> device id -> published device keys; tests may tamper with them.
    QHash<QString, QHash<QString, QJsonObject>> deviceKeys;
    // "user|device" of devices whose one-time and fallback keys are not
    // handed out (as before a new device uploaded them).
    QSet<QString> keylessDevices;

private:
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

    TestDevice(FakeKeyServer &server, const QString &userId, const QString &deviceId, const qint64 &now,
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
            m_machine->receiveKeysQueryResponse(m_server.query(*query));
        if (std::optional<QJsonObject> claim = m_machine->keysClaimBody(users))
            m_machine->receiveKeysClaimResponse(m_server.claim(*claim));
    }

    SyncCryptoResult sync(const QJsonObject &deviceLists = {})
    {
        SyncCryptoInput input{m_server.takeInbox(m_userId, m_deviceId), deviceLists,
                              m_server.counts(m_userId, m_deviceId), QStringList{signedCurve25519}};
        return m_machine->receiveSync(input);
    }

    // Shares the room key with `members` and sends one encrypted message.
    RoomEvent send(const QString &roomId, const QStringList &members, const QString &body)
    {
        meet(members);
        m_server.send(m_userId, m_machine->shareRoomKey(roomId, members));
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
    FakeKeyServer &m_server;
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
