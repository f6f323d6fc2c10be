#pragma once

#include <QString>

// The names Matrix gives to the encryption algorithms and key kinds this
// client speaks, and the event types of the key exchange.
namespace ostrel::matrix::e2ee {

inline const QString olmAlgorithm = QStringLiteral("m.olm.v1.curve25519-aes-sha2");
inline const QString megolmAlgorithm = QStringLiteral("m.megolm.v1.aes-sha2");
inline const QString signedCurve25519 = QStringLiteral("signed_curve25519");

inline const QString encryptedEventType = QStringLiteral("m.room.encrypted");
inline const QString roomKeyEventType = QStringLiteral("m.room_key");
inline const QString forwardedRoomKeyEventType = QStringLiteral("m.forwarded_room_key");
inline const QString roomKeyRequestEventType = QStringLiteral("m.room_key_request");
inline const QString roomKeyWithheldEventType = QStringLiteral("m.room_key.withheld");

// "curve25519:DEVICE", "ed25519:DEVICE", "signed_curve25519:KEYID".
inline QString keyId(const QString &algorithm, const QString &id)
{
    return algorithm + QLatin1Char(':') + id;
}

} // namespace ostrel::matrix::e2ee
