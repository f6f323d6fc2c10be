#pragma once

// Devices with end-to-end encryption on the test homeserver, for the tests of
// cross-signing, secret storage and the key backup.

#include "matrix/e2ee/client_crypto.h"
#include "matrix/e2ee/pickle_key_store.h"
#include "matrix/sending/room_sender.h"
#include "matrix/trust/interactive_auth.h"
#include "matrix/trust/key_backup.h"

#include "homeserver_fixture.h"

#include <QUrlQuery>

namespace ostrel::matrix::test {

inline QCoro::Task<std::optional<QString>> answerPassword(std::optional<QString> password)
{
    co_return password;
}

// A password prompt that answers `password`, or cancels without one.
inline trust::PasswordPrompt promptAnswering(std::optional<QString> password)
{
    return [password] { return answerPassword(password); };
}

inline QCoro::Task<void> installCryptoInto(MatrixClient &client, std::shared_ptr<e2ee::ClientCrypto> *installed)
{
    *installed = co_await e2ee::ClientCrypto::enable(client);
}

// A device of `user` with encryption from its first sync on, over the store
// file `file` in `dir`, its keys published.
struct TrustDevice
{
    std::unique_ptr<MatrixClient> client;
    std::shared_ptr<e2ee::ClientCrypto> crypto;

    TrustDevice(const QTemporaryDir &dir, const QString &file, const TestUser &user)
        : TrustDevice(dir, file, [&](MatrixClient &c) { return c.loginWithPassword(user.localpart, user.password); })
    {
    }

    // Signed in with a login token (of a single sign-on) in place of a password.
    TrustDevice(const QTemporaryDir &dir, const QString &file, const QString &loginToken)
        : TrustDevice(dir, file, [&](MatrixClient &c) { return c.loginWithToken(loginToken); })
    {
    }

    TrustDevice(const QTemporaryDir &dir, const QString &file, const std::function<QCoro::Task<void>(MatrixClient &)> &login)
    {
        auto store = await(ClientStore::open(dir.filePath(file), file));
        client = std::make_unique<MatrixClient>(file, store);
        std::shared_ptr<e2ee::ClientCrypto> *target = &crypto;
        client->setCryptoInstaller([target](MatrixClient &c) { return installCryptoInto(c, target); });
        client->setHomeserver(testHomeserver());
        await(login(*client));
        MatrixClient *raw = client.get();
        require([raw] { return !raw->syncToken().isEmpty(); }, "the first sync did not complete");
        await(crypto->maintain());
    }

    ~TrustDevice() { await(client->dispose()); }

    e2ee::CryptoMachine &machine() { return crypto->machine(); }

    // Whether the event reads as `body` in this device's timeline, waiting.
    bool reads(const QString &roomId, const QString &eventId, const QString &body, int timeoutMs = 30000)
    {
        return waitUntil([&] {
            const Room *room = client->room(roomId);
            const std::optional<RoomEvent> event = room ? room->timeline().find(eventId) : std::nullopt;
            return event && event->type == QLatin1String("m.room.message") && event->body() == body;
        }, timeoutMs);
    }

    // A new encrypted room of this user, once known as encrypted.
    QString newEncryptedRoom()
    {
        directory_requests::CreateRoomOptions options;
        options.encrypted = true;
        const QString roomId = await(client->createRoom(options));
        await(client->waitForRoom(roomId, Membership::Join));
        require([&] { return client->room(roomId)->isEncrypted(); }, "the room is not known as encrypted");
        return roomId;
    }

    // Sends `body` and waits until the current backup holds its room key;
    // returns the event id.
    QString sendBackedUp(const QString &roomId, const QString &body)
    {
        const QString eventId = await(client->room(roomId)->sender().sendText(body));
        const std::optional<trust::key_backup::BackupVersion> backup = await(trust::key_backup::fetchCurrent(crypto));
        require([&] {
            await(crypto->maintain());
            return backup && backedUpKeys(backup->version) >= 1;
        }, "the room key did not reach the backup", 60000);
        return eventId;
    }

    // How many room keys the user's backup version holds.
    int backedUpKeys(const QString &version)
    {
        QUrlQuery query;
        addQueryValue(query, QStringLiteral("version"), version);
        HttpRequest request = HttpRequest::get(ApiPath::clientV3().lit(u"room_keys/keys"), query);
        const QJsonObject rooms = await(client->transport().sendJson(std::move(request))).value(QStringLiteral("rooms")).toObject();
        int count = 0;
        for (const QJsonValue &room : rooms)
            count += int(room.toObject().value(QStringLiteral("sessions")).toObject().size());
        return count;
    }
};

// The devices of one test: their store files in one folder, and their
// pickle-key entries in the shared secret store, removed by forget() once
// the devices are closed (other tests run at the same time against the same
// secret store: each client name is the test's own).
class TrustDevices
{
public:
    void forget()
    {
        for (const QString &name : std::as_const(m_names))
            await(e2ee::PickleKeyStore::remove(name));
        m_names.clear();
    }

    // A device of `user` signed in with the password, or with `loginToken`.
    template <typename Credentials>
    std::unique_ptr<TrustDevice> open(const QString &name, const Credentials &credentials)
    {
        m_names.append(name);
        return std::make_unique<TrustDevice>(m_dir, name, credentials);
    }

private:
    QTemporaryDir m_dir;
    QStringList m_names;
};

// The failure of `task` as its message ("cancelled" for a cancel); empty
// when it succeeds.
template <typename T>
QString failureOf(QCoro::Task<T> task)
{
    try {
        (void)await(std::move(task));
    } catch (const MatrixError &error) {
        return error.isCancelled() ? QStringLiteral("cancelled") : error.message();
    }
    return QString();
}

} // namespace ostrel::matrix::test
