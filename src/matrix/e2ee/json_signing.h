#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace ostrel::matrix::e2ee {

// What a signature of a JSON object covers: its canonical JSON without
// "signatures" and "unsigned". Throws a parse MatrixError as canonicalJson().
QByteArray signingPayload(QJsonObject object);

// `object` with `signature` added under "signatures" / `userId` / `keyId`
// (e.g. "ed25519:DEVICEID"), keeping every other signature.
QJsonObject withSignature(QJsonObject object, const QString &userId, const QString &keyId,
                          const QString &signature);

// Whether `object` carries a valid signature by `userId`'s `keyId` made with
// the Ed25519 key `publicKey`. A missing or malformed signature, or an object
// that has no canonical form, is simply not valid.
bool hasValidSignature(const QJsonObject &object, const QString &userId, const QString &keyId,
                       const QString &publicKey);

} // namespace ostrel::matrix::e2ee
