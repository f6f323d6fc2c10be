#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>

namespace ostrel::matrix::e2ee {

// The canonical JSON of `value`, as Matrix signs it: UTF-8, no insignificant
// whitespace, object keys sorted by code point, integers in plain decimal,
// strings with only the escapes JSON requires (control characters without a
// short form as \u00xx in lowercase hex). Throws a parse MatrixError for a
// number that is not an integer in [-(2^53 - 1), 2^53 - 1], which signed JSON
// may not hold.
QByteArray canonicalJson(const QJsonValue &value);
QByteArray canonicalJson(const QJsonObject &object);

} // namespace ostrel::matrix::e2ee
