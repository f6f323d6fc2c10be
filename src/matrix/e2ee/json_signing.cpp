#include "matrix/e2ee/json_signing.h"

#include "matrix/crypto/key_checks.h"
#include "matrix/e2ee/canonical_json.h"
#include "matrix/errors/matrix_error.h"

namespace ostrel::matrix::e2ee {

namespace {

const QString signaturesKey = QStringLiteral("signatures");

} // namespace

QByteArray signingPayload(QJsonObject object)
{
    object.remove(signaturesKey);
    object.remove(QStringLiteral("unsigned"));
    return canonicalJson(object);
}

QJsonObject withSignature(QJsonObject object, const QString &userId, const QString &keyId,
                          const QString &signature)
{
    QJsonObject signatures = object.value(signaturesKey).toObject();
    QJsonObject ofUser = signatures.value(userId).toObject();
    ofUser.insert(keyId, signature);
    signatures.insert(userId, ofUser);
    object.insert(signaturesKey, signatures);
    return object;
}

bool hasValidSignature(const QJsonObject &object, const QString &userId, const QString &keyId,
                       const QString &publicKey)
{
    const QJsonValue signature = object.value(signaturesKey).toObject().value(userId).toObject().value(keyId);
    if (!signature.isString())
        return false;
    try {
        return crypto::verifyEd25519(publicKey, signingPayload(object), signature.toString());
    } catch (const MatrixError &) {
        return false;
    }
}

} // namespace ostrel::matrix::e2ee
