#pragma once

#include <QByteArray>
#include <QString>

namespace ostrel::matrix::crypto {

// Whether `signature` (base64) is a valid Ed25519 signature of `message` by
// `publicKey` (base64). A malformed key or signature is simply not valid.
bool verifyEd25519(const QString &publicKey, const QByteArray &message, const QString &signature);

// Whether `publicKey` is a well-formed base64 Curve25519 public key.
bool isValidCurve25519Key(const QString &publicKey);

} // namespace ostrel::matrix::crypto
