#pragma once

#include "matrix/e2ee/algorithms.h"
#include "matrix/e2ee/device_list.h"
#include "matrix/e2ee/inbound_group_sessions.h"
#include "matrix/e2ee/megolm_decryptor.h"
#include "matrix/e2ee/olm_channel.h"
#include "matrix/e2ee/olm_sessions.h"
#include "matrix/e2ee/outbound_group_sessions.h"
#include "matrix/e2ee/outgoing_key_requests.h"
#include "matrix/e2ee/own_account.h"
#include "matrix/e2ee/pending_decryptions.h"
#include "matrix/e2ee/private_keys.h"
#include "matrix/e2ee/replay_guard.h"
#include "matrix/e2ee/room_decryption.h"
#include "matrix/e2ee/room_encryption_settings.h"
#include "matrix/e2ee/room_key_import.h"
#include "matrix/e2ee/room_key_requests.h"
#include "matrix/e2ee/to_device_messages.h"
#include "matrix/trust/user_identities.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace ostrel::matrix::e2ee {

class CryptoStore;

// The end-to-end-encryption parts of one /sync answer.
struct SyncCryptoInput
{
    QList<QJsonObject> toDevice;
    QJsonObject deviceLists;        // "device_lists": "changed", "left"
    QJsonObject oneTimeKeysCounts;  // "device_one_time_keys_count"
    // "device_unused_fallback_key_types"; absent when the server omits it.
    std::optional<QStringList> unusedFallbackKeyTypes;
};

// A room key that arrived, with the events that had failed for want of it
// and can now be decrypted again.
struct SessionUnlock
{
    GroupSessionRef session;
    QStringList eventIds;
};

// What a sync's to-device events gave beyond what the machine keeps itself.
struct SyncCryptoResult
{
    // Decrypted to-device events of other types (verification, secrets).
    QList<DecryptedToDevice> toDevice;
    // Clear to-device events of types the machine does not handle.
    QList<QJsonObject> plainToDevice;
    QList<SessionUnlock> unlocked;
};

// A room key as the server-side key backup keeps it, before encryption.
struct BackupRoomKey
{
    GroupSessionRef session;
    quint32 firstMessageIndex = 0;
    int forwardedCount = 0;
    bool isVerified = false;
    QJsonObject sessionData; // "algorithm", "sender_key", "session_key", ...
};

// One device's end-to-end encryption, without transport: it builds the
// bodies of the key requests (/keys/upload, /keys/query, /keys/claim,
// /sendToDevice) and takes their answers, reads the sync's to-device events,
// and encrypts and decrypts room events. Everything it learns is written to
// its CryptoStore as pickles under the pickle key, after every operation.
// The caller sends the requests and feeds the answers back.
class CryptoMachine
{
public:
    using Clock = std::function<qint64()>; // milliseconds since the epoch

    // The machine of (`userId`, `deviceId`): restored from `store` with
    // `pickleKey`, or a new Olm account when the store holds none. Throws a
    // storage MatrixError when the stored account belongs to another device
    // or the key does not open it.
    static QCoro::Task<std::unique_ptr<CryptoMachine>> open(std::shared_ptr<CryptoStore> store, QByteArray pickleKey,
                                                            QString userId, QString deviceId, Clock clock = {});
    ~CryptoMachine();
    CryptoMachine(const CryptoMachine &) = delete;
    CryptoMachine &operator=(const CryptoMachine &) = delete;

    const QString &userId() const { return m_account.userId(); }
    const QString &deviceId() const { return m_account.deviceId(); }
    QString curve25519Key() const { return m_account.curve25519Key(); }
    QString ed25519Key() const { return m_account.ed25519Key(); }

    // --- Own keys. The body is stored before it is returned; await flush()
    // before sending it so that no published key can be lost.
    std::optional<QJsonObject> keysUploadBody();
    void receiveKeysUploadResponse(const QJsonObject &response);

    // --- Sync: key counts, device list changes and to-device events. What
    // this and the room decryptions that follow it change is held back until
    // takeSyncChanges(), which hands it over to be written in the sync's own
    // transaction (other operations meanwhile write it with theirs).
    SyncCryptoResult receiveSync(const SyncCryptoInput &input);
    CryptoRecords takeSyncChanges();

    // --- Devices of other users (and of this user).
    // Follows the members of encrypted rooms; new ones need a key query.
    void trackUsers(const QStringList &userIds);
    std::optional<QJsonObject> keysQueryBody() const;
    void receiveKeysQueryResponse(const QJsonObject &response);
    QList<DeviceKeys> devices(const QString &userId) const { return m_devices.devices(userId); }
    // Devices whose keys failed their checks: to show, never to use.
    QList<DeviceKeys> refusedDevices(const QString &userId) const { return m_devices.refusedDevices(userId); }
    // Marks a device verified or not (interactive verification does).
    void setDeviceVerified(const QString &userId, const QString &deviceId, bool verified);
    bool isDeviceVerified(const QString &userId, const QString &deviceId) const
    {
        return m_devices.isVerified(userId, deviceId);
    }
    bool isDeviceDirectlyVerified(const QString &userId, const QString &deviceId) const
    {
        return m_devices.isDirectlyVerified(userId, deviceId);
    }
    // Whether the device's keys carry a valid cross-signing chain.
    bool isDeviceCrossSigned(const DeviceKeys &device) const
    {
        return m_identities.isDeviceCrossSigned(device, m_devices.directlyVerifiedKeys(userId()));
    }

    // --- Cross-signing and this user's private keys.
    const trust::UserIdentities &identities() const { return m_identities; }
    // Whether this device's keys, as last fetched, carry a valid
    // cross-signing chain.
    bool isOwnDeviceCrossSigned() const;
    bool isMasterKeyTrusted(const QString &userId) const;
    // This device's keys as the server last gave them (signatures
    // included); empty before a query of this user.
    const QJsonObject &ownPublishedKeys() const { return m_ownPublishedKeys; }
    // `object` signed by this device's Ed25519 key.
    QJsonObject signWithDevice(const QJsonObject &object) const { return m_account.sign(object); }
    QJsonObject ownDeviceKeys() const { return m_account.deviceKeys(); }
    std::optional<QByteArray> privateKey(const QString &name) const { return m_privateKeys.get(name); }
    // Keeps a private key, sealed with the pickle key in the store.
    void keepPrivateKey(const QString &name, const QByteArray &key);

    // --- Server-side key backup.
    // Up to `limit` held room keys not yet in backup `version`.
    QList<BackupRoomKey> roomKeysToBackUp(const QString &version, qsizetype limit);
    void markBackedUp(const QString &version, const QList<GroupSessionRef> &sessions);
    // A key restored from a backup (kept as forwarded: a backup vouches for
    // no device); the events it unlocks, or nothing when it was refused or
    // no better than the key held.
    std::optional<SessionUnlock> importBackedUpKey(const GroupSessionRef &session, const QJsonObject &sessionData);

    // --- Olm sessions and to-device messages.
    // The /keys/claim body for the devices of `userIds` (and of waiting room
    // key requests) that have no Olm session; nothing when none lacks one.
    std::optional<QJsonObject> keysClaimBody(const QStringList &userIds) const;
    void receiveKeysClaimResponse(const QJsonObject &response);
    // An Olm-encrypted message to one device; throws a protocol MatrixError
    // when the device is unknown or has no session.
    ToDeviceMessages encryptToDevice(const QString &userId, const QString &deviceId, const QString &type,
                                     const QJsonObject &content);
    // Answers waiting room key requests of this user's verified devices.
    ToDeviceMessages answerKeyRequests();
    // This device's own requests for the room keys it lacks, to this user's
    // verified devices, and the withdrawals of those answered.
    QList<ToDeviceMessages> keyRequestMessages();

    // --- Rooms.
    void setRoomEncryption(const QString &roomId, const RoomEncryptionSettings &settings);
    // A member left the room: a session shared with them is not used again.
    void memberLeft(const QString &roomId, const QString &userId);
    // The room's next message gets a new session (the current one may not
    // have reached every device it was meant for, or the room was left).
    void discardRoomKey(const QString &roomId);
    // The room key for the devices of `members` (the joined members,
    // this user included) that do not have it yet: the current session,
    // or a new one when it expired or was shared with someone no longer a
    // member. Devices without an Olm session are left out until one exists.
    ToDeviceMessages shareRoomKey(const QString &roomId, const QStringList &members);
    // "m.room_key.withheld" notices with the code "m.no_olm" for the devices
    // shareRoomKey() left out for want of an Olm session, once per device;
    // a later share reaches them when a session exists by then.
    ToDeviceMessages takeNoOlmNotices();
    // The "m.room.encrypted" content of an event; throws a protocol
    // MatrixError unless shareRoomKey() gave the room a current session.
    QJsonObject encryptRoomEvent(const QString &roomId, const QString &type, const QJsonObject &content);
    // Decrypts a room event. A failure that a later key may cure is
    // remembered: the key's arrival lists the event in SyncCryptoResult::unlocked.
    RoomDecryption decryptRoomEvent(const RoomEvent &event);

    // Waits until everything learnt so far is in the store.
    QCoro::Task<void> flush();

private:
    CryptoMachine(std::shared_ptr<CryptoStore> store, QByteArray pickleKey, OwnAccount account, Clock clock);

    void restore(const CryptoRecords &records);
    void receiveKeyCounts(const SyncCryptoInput &input);
    void receiveToDevice(const QJsonObject &event, SyncCryptoResult &result);
    void receiveEncrypted(const QJsonObject &event, SyncCryptoResult &result);
    void receiveWithheld(const QJsonObject &event);
    bool acceptsForwardedKey(const DecryptedToDevice &event) const;
    void noteNoOlm(const DeviceKeys &device, const QJsonObject &roomKey);
    OutboundGroupSession &currentOutboundSession(const QString &roomId, const QStringList &members);
    OutboundGroupSession &startOutboundSession(const QString &roomId);
    RoomEncryptionSettings settingsOf(const QString &roomId) const;
    // Writes what changed to the store.
    void commit();
    // As commit(), unless a sync's changes are being held back.
    void commitUnlessSyncing();
    CryptoRecords collectChanges();
    void noteHeldMasterKey();

    std::shared_ptr<CryptoStore> m_store;
    QByteArray m_pickleKey;
    Clock m_clock;
    OwnAccount m_account;
    bool m_accountChanged = false;
    std::optional<int> m_serverOneTimeKeys;
    bool m_needsFallbackKey = false;
    bool m_syncing = false;

    DeviceList m_devices;
    OlmSessions m_olmSessions;
    OlmChannel m_channel;
    InboundGroupSessions m_inbound;
    OutboundGroupSessions m_outbound;
    ReplayGuard m_replays;
    MegolmDecryptor m_decryptor;
    PendingDecryptions m_pending;
    RoomKeyRequests m_keyRequests;
    OutgoingKeyRequests m_ownKeyRequests;
    QHash<QString, RoomEncryptionSettings> m_roomSettings;
    ToDeviceMessages m_noOlmNotices{roomKeyWithheldEventType, {}};
    QSet<QString> m_noOlmNotified; // Curve25519 keys of devices told so
    trust::UserIdentities m_identities;
    QJsonObject m_ownPublishedKeys;
    PrivateKeys m_privateKeys;
    QSet<std::pair<QString, QString>> m_backedUp; // version, session id
    QList<BackedUpSession> m_newlyBackedUp;
};

} // namespace ostrel::matrix::e2ee
