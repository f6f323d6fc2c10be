#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace ostrel::matrix::e2ee {

// Standard base64 without padding, as Matrix writes keys, hashes and IVs.
QString unpaddedBase64(const QByteArray &bytes);
// URL-safe base64 without padding, as JSON Web Keys carry their key.
QString unpaddedBase64Url(const QByteArray &bytes);
// Decodes standard or URL-safe base64, padded or not; nothing when `text` is
// not base64 at all.
std::optional<QByteArray> decodeBase64(const QString &text);

} // namespace ostrel::matrix::e2ee
