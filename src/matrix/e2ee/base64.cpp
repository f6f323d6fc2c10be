/*
 * Converts between bytes and base64 text, writing either alphabet without padding and picking the
 * alphabet by itself when reading.
 */
#include "matrix/e2ee/base64.h"

namespace ostrel::matrix::e2ee {

QString unpaddedBase64(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals));
}

QString unpaddedBase64Url(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

std::optional<QByteArray> decodeBase64(const QString &text)
{
    const QByteArray latin = text.toUtf8();
    // One '-' or '_' selects the URL-safe alphabet for the whole text, so a mix such as "-+" fails
    // to decode.
    const bool urlSafe = latin.contains('-') || latin.contains('_');
    const auto alphabet = urlSafe ? QByteArray::Base64UrlEncoding : QByteArray::Base64Encoding;
    auto decoded = QByteArray::fromBase64Encoding(latin, alphabet | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || latin.size() != text.size()) // anything beyond ASCII
        return std::nullopt;
    return *decoded;
}

} // namespace ostrel::matrix::e2ee
