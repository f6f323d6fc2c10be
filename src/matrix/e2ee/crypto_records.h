#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What the crypto store keeps. Every secret is a pickle encrypted with the
// client's pickle key; device keys and replay records are public data.
namespace ostrel::matrix::e2ee {

struct StoredAccount
{
    QString userId;
    QString deviceId;
    QString pickle;
    bool deviceKeysPublished = false;
};

struct StoredOlmSession
{
    QString curve25519Key; // the other device's identity key
    QString sessionId;
    QString pickle;
    qint64 lastUsedMs = 0;
};

struct StoredInboundGroupSession
{
    QString roomId;
    QString sessionId;
    QString senderKey;          // Curve25519 key of the device that made the session
    QString claimedEd25519Key;  // the Ed25519 key that device claimed
    bool forwarded = false;     // received from a device other than its maker
    QStringList forwardingChain;
    QString pickle;
};

struct StoredOutboundGroupSession
{
    QString roomId;
    QString pickle;
    qint64 createdMs = 0;
    QJsonObject sharedWith; // user id -> device id -> message index shared at
};

struct StoredDevice
{
    QString userId;
    QString deviceId;
    QJsonObject keys; // the signed device-keys object as published
    bool verified = false;
};

struct TrackedUser
{
    QString userId;
    bool outdated = true; // its device list must be fetched again
};

// The first event seen at a Megolm message index, to refuse replays.
struct ReplayRecord
{
    QString sessionId;
    quint32 messageIndex = 0;
    QString eventId;
    qint64 originServerTs = 0;
};

// A published cross-signing key; an empty `json` deletes the stored one.
struct StoredCrossSigningKey
{
    QString userId;
    QString usage;
    QJsonObject json;
};

// A private key of this user (a cross-signing or backup key), sealed with
// the pickle key.
struct StoredPrivateKey
{
    QString name;
    QString sealed;
};

// A room key the server-side key backup holds.
struct BackedUpSession
{
    QString version;
    QString sessionId;
};

struct DeviceRef
{
    QString userId;
    QString deviceId;
};

// Records to write (each replaces the stored one with its key) and records to
// delete. A load gives every stored record in the same shape.
struct CryptoRecords
{
    std::optional<StoredAccount> account;
    QList<StoredOlmSession> olmSessions;
    QList<StoredInboundGroupSession> inboundGroupSessions;
    QList<StoredOutboundGroupSession> outboundGroupSessions;
    QStringList removedOutboundGroupSessions; // room ids
    QList<StoredDevice> devices;
    QList<DeviceRef> removedDevices;
    QList<TrackedUser> trackedUsers;
    QStringList untrackedUsers; // their devices go too
    QList<ReplayRecord> replayRecords;
    QList<StoredCrossSigningKey> crossSigningKeys;
    QList<StoredPrivateKey> privateKeys;
    QList<BackedUpSession> backedUpSessions;

    bool isEmpty() const;
};

} // namespace ostrel::matrix::e2ee
