#pragma once

#include "matrix/client/event_crypto.h"
#include "matrix/e2ee/crypto_machine.h"
#include "matrix/trust/key_backup.h"
#include "matrix/trust/secret_sharing.h"
#include "matrix/verification/verifications.h"

#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <memory>

namespace ostrel::matrix {
class HttpTransport;
class MatrixClient;
class Room;
}

namespace ostrel::matrix::e2ee {

// End-to-end encryption for one logged-in MatrixClient: a CryptoMachine over
// the client's store file, fed with each sync, talking to the homeserver's
// key and to-device endpoints. After every sync it publishes keys, fetches
// changed device lists and answers room key requests, in the background.
class ClientCrypto : public EventCrypto, public std::enable_shared_from_this<ClientCrypto>
{
public:
    // Opens the machine of the client's device (the pickle key from the
    // secret store, the crypto tables in the client's store file) and
    // installs it on the client. Install it before the first sync of a
    // session: the to-device messages of a sync without it are lost.
    static QCoro::Task<std::shared_ptr<ClientCrypto>> enable(MatrixClient &client);
    // enable() as the client's CryptoInstaller: pass it to
    // MatrixClient::setCryptoInstaller before init() or a login.
    static QCoro::Task<void> install(MatrixClient &client);
    // The encryption installed on `client`; nothing when it has none.
    static std::shared_ptr<ClientCrypto> of(const MatrixClient &client);

    CryptoMachine &machine() { return *m_machine; }
    // Interactive verifications of this device, fed by each sync.
    verification::Verifications &verifications() { return *m_verifications; }

    void processSync(const SyncResponse &response) override;
    CryptoRecords takeSyncChanges() override { return m_machine->takeSyncChanges(); }
    // The plaintext event with its EncryptionInfo; nothing when it cannot be
    // decrypted (yet).
    std::optional<RoomEvent> decrypt(const RoomEvent &encrypted) override;
    // Shares the room key with the devices of the room's joined and invited
    // members first.
    QCoro::Task<QJsonObject> encrypt(QString roomId, QString type, QJsonObject content) override;
    bool isUserVerified(const QString &userId) const override;

    // One round of publishing keys, fetching outdated device lists,
    // answering room key requests and asking for the keys this device
    // lacks. A round runs by itself after each sync; a round run meanwhile
    // repeats harmless requests at worst.
    QCoro::Task<void> maintain();

    // The client's transport (its token as it changes); throws a cancelled
    // MatrixError once the client is gone.
    HttpTransport &transport() const;
    // Decrypts again the events waiting for keys that arrived.
    void retryDecryption(const QList<SessionUnlock> &unlocked);

    // The backup version new room keys go to, once one that this device
    // holds the key of or trusts was found.
    const std::optional<trust::key_backup::BackupVersion> &activeBackup() const { return m_activeBackup; }
    void setActiveBackup(std::optional<trust::key_backup::BackupVersion> version);
    // Whether the server's backup should be looked up again: without an
    // active backup, every ten minutes, and at once after this device's
    // trust changed (lookUpBackupSoon()).
    bool takeBackupLookup();
    void lookUpBackupSoon() { m_nextBackupLookupMs = 0; }

    // Asks this user's other devices for the cross-signing keys and the
    // backup key this device lacks, in the background.
    QCoro::Task<void> requestSecrets();

private:
    ClientCrypto(MatrixClient &client, std::unique_ptr<CryptoMachine> machine);

    void afterSync(const SyncResponse &response);
    // Runs rounds in the background, one at a time, until none is asked for.
    QCoro::Task<void> maintainInBackground();
    void noteLeaves(const SyncResponse &response);
    void routeVerificationToDevice(const SyncCryptoResult &result);
    void routeVerificationRoomEvents(const SyncResponse &response);
    void routeSecrets(const SyncCryptoResult &result);
    QCoro::Task<void> keepSharedSecret(trust::SharedSecret shared);
    QCoro::Task<void> answerSecretRequests();
    QCoro::Task<void> sendAll(QList<ToDeviceMessages> batches);
    verification::VerificationContext verificationContext();
    verification::VerificationSender verificationSender();
    QCoro::Task<void> sendInBackground(ToDeviceMessages messages);
    // A cross-signing signature after a verification, in the background.
    using SigningStep = QCoro::Task<void> (*)(std::shared_ptr<ClientCrypto>, QString);
    QCoro::Task<void> signInBackground(SigningStep step, QString subject);
    QStringList currentMembers(const Room &room) const;
    QCoro::Task<QStringList> roomMembers(QString roomId);
    QCoro::Task<void> publishKeys();
    QCoro::Task<void> refreshDevices(QStringList users);
    QCoro::Task<void> shareRoomKey(QString roomId, QStringList members);

    QPointer<MatrixClient> m_client;
    std::unique_ptr<CryptoMachine> m_machine;
    std::unique_ptr<verification::Verifications> m_verifications;
    QSet<QString> m_membersLoaded; // rooms whose full member list was fetched
    std::unique_ptr<trust::SecretSharing> m_secretSharing;
    std::optional<trust::key_backup::BackupVersion> m_activeBackup;
    qint64 m_nextBackupLookupMs = 0;
    bool m_maintaining = false;
    bool m_maintainAgain = false;
};

} // namespace ostrel::matrix::e2ee
