/*
 * Holds the fixed strings of the verification exchange as inline constants, shared by all files
 * that include them. A normal run uses the event types in the order request, ready, start, accept,
 * key, mac, done, while cancel ends it early. They are compared exactly with what the other side
 * sends, so a changed value breaks agreement with other clients.
 */
#pragma once

#include <QString>

// The event types, method names and cancel codes of interactive key
// verification with short authentication strings.
namespace ostrel::matrix::verification {

inline const QString requestEventType = QStringLiteral("m.key.verification.request");
inline const QString readyEventType = QStringLiteral("m.key.verification.ready");
inline const QString startEventType = QStringLiteral("m.key.verification.start");
inline const QString acceptEventType = QStringLiteral("m.key.verification.accept");
inline const QString keyEventType = QStringLiteral("m.key.verification.key");
inline const QString macEventType = QStringLiteral("m.key.verification.mac");
inline const QString doneEventType = QStringLiteral("m.key.verification.done");
inline const QString cancelEventType = QStringLiteral("m.key.verification.cancel");
// The common start of the event types above, final dot included.
inline const QString verificationPrefix = QStringLiteral("m.key.verification.");

inline const QString sasMethod = QStringLiteral("m.sas.v1");
// This protocol, the hash and the MAC method must all be offered by a start event for the flow to
// accept it.
inline const QString keyAgreementProtocol = QStringLiteral("curve25519-hkdf-sha256");
inline const QString sasHash = QStringLiteral("sha256");
inline const QString sasMacMethod = QStringLiteral("hkdf-hmac-sha256.v2");
// Of the two display kinds, one in common is enough.
inline const QString emojiSas = QStringLiteral("emoji");
inline const QString decimalSas = QStringLiteral("decimal");

namespace cancel_code {
inline const QString user = QStringLiteral("m.user");
inline const QString timeout = QStringLiteral("m.timeout");
inline const QString unknownMethod = QStringLiteral("m.unknown_method");
inline const QString unexpectedMessage = QStringLiteral("m.unexpected_message");
inline const QString keyMismatch = QStringLiteral("m.key_mismatch");
inline const QString userMismatch = QStringLiteral("m.user_mismatch");
inline const QString invalidMessage = QStringLiteral("m.invalid_message");
// Tells the other asked devices that one of them has answered; it does not report a fault.
inline const QString accepted = QStringLiteral("m.accepted");
inline const QString mismatchedCommitment = QStringLiteral("m.mismatched_commitment");
inline const QString mismatchedSas = QStringLiteral("m.mismatched_sas");
} // namespace cancel_code

} // namespace ostrel::matrix::verification
