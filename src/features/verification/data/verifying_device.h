#pragma once

#include "matrix/client/matrix_client.h"
#include "matrix/verification/verifications.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

namespace ostrel {

// Another device of the own user, as the choice of whom to ask sees it.
struct OwnDevice
{
    QString deviceId;
    // Its keys carry a signature of the own self-signing key (taking the
    // master key that signed that key as trusted).
    bool crossSigned = false;
};

// What interactive verification needs of the current account's device: its
// verifications and its view of the own user's other devices. Without a
// client, or with one that has no encryption, it holds no verifications.
struct VerifyingDevice
{
    QPointer<matrix::verification::Verifications> verifications;
    QString userId;
    // The own user's other devices, in the device list's order.
    std::function<QList<OwnDevice>()> otherDevices;
    // Whether the device keys of another user are known here.
    std::function<bool(const QString &userId)> knowsDevicesOf;
    // The direct room with another user, found or created.
    std::function<QCoro::Task<QString>(QString userId)> directRoomWith;
    // Whether signing the device or user just verified needs the
    // cross-signing keys from secret storage first: the account has
    // cross-signing, this device lacks the key for it, and (for another own
    // device) that device is not cross-signed: either this session is, and
    // signs it with the key, or neither is, and nothing but the key can sign
    // this one. An unverified session verified by a cross-signed own device
    // is signed by that one.
    std::function<bool(const QString &userId, const QString &deviceId)> needsSecretStorage;
    // Opens secret storage with a recovery key or passphrase, takes the
    // cross-signing keys and the backup from it (this session is then
    // signed) and, when a peer is named, signs it. Throws when the text
    // opens nothing.
    std::function<QCoro::Task<void>(QString text, QString peerUserId, QString peerDeviceId)> unlockAndSign;
    // Whether this session is cross-signed, or the account has no
    // cross-signing to sign it with.
    std::function<bool()> sessionSigned;
    // Waits, for at most the limit, until sessionSigned() holds (true), as
    // the server tells after a sync.
    std::function<QCoro::Task<bool>(std::chrono::milliseconds limit)> sessionSignedWithin;

    static VerifyingDevice of(const std::shared_ptr<matrix::MatrixClient> &client);
};

} // namespace ostrel
