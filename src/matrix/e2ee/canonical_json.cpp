/*
 * Writes a JSON value as canonical bytes by walking it recursively and appending to one shared
 * buffer. appendValue picks the writer by type, and the object and array writers call it again for
 * what they hold. A number that cannot be written ends the whole walk with an exception, so no
 * partial result reaches the caller.
 */
#include "matrix/e2ee/canonical_json.h"

#include "matrix/errors/matrix_error.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace ostrel::matrix::e2ee {

namespace {

constexpr double largestSafeInteger = 9007199254740991.0; // 2^53 - 1

void appendValue(QByteArray &out, const QJsonValue &value);

void appendString(QByteArray &out, const QString &text)
{
    out.append('"');
    for (const char byte : text.toUtf8()) {
        // Bytes of multi-byte characters are 0x80 and up. As a signed char they would be negative
        // and pass the test for control characters below; unsigned, they are copied unchanged.
        const auto code = static_cast<unsigned char>(byte);
        switch (code) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            // Code 0x1f gives "1f", and 0x01 gives "1", padded to "01".
            if (code < 0x20)
                out.append("\\u00").append(QByteArray::number(code, 16).rightJustified(2, '0'));
            else
                out.append(byte);
        }
    }
    out.append('"');
}

void appendNumber(QByteArray &out, double number)
{
    // 1.5 is refused because trunc gives 1, and 2^53 because it exceeds the limit. The range check
    // also keeps the cast to qint64 below well defined.
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > largestSafeInteger)
        throw MatrixError::parse(QStringLiteral("signed JSON holds a number that is not a safe integer"));
    // -0 is written as 0.
    out.append(QByteArray::number(qint64(number) + 0));
}

void appendObject(QByteArray &out, const QJsonObject &object)
{
    // Byte order of UTF-8 is code point order, which UTF-16 comparison is not.
    QList<QByteArray> keys;
    keys.reserve(object.size());
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.append(it.key().toUtf8());
    // For example, U+FF5E sorts before U+1F600 here (first bytes EF and F0), while UTF-16 would
    // compare FF5E with D83D and reverse them.
    std::sort(keys.begin(), keys.end());
    out.append('{');
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (i > 0)
            out.append(',');
        const QString name = QString::fromUtf8(keys.at(i));
        appendString(out, name);
        out.append(':');
        appendValue(out, object.value(name));
    }
    out.append('}');
}

void appendArray(QByteArray &out, const QJsonArray &array)
{
    out.append('[');
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (i > 0)
            out.append(',');
        appendValue(out, array.at(i));
    }
    out.append(']');
}

void appendValue(QByteArray &out, const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined: out.append("null"); break;
    case QJsonValue::Bool: out.append(value.toBool() ? "true" : "false"); break;
    case QJsonValue::Double: appendNumber(out, value.toDouble()); break;
    case QJsonValue::String: appendString(out, value.toString()); break;
    case QJsonValue::Array: appendArray(out, value.toArray()); break;
    case QJsonValue::Object: appendObject(out, value.toObject()); break;
    }
}

} // namespace

QByteArray canonicalJson(const QJsonValue &value)
{
    QByteArray out;
    appendValue(out, value);
    return out;
}

QByteArray canonicalJson(const QJsonObject &object)
{
    return canonicalJson(QJsonValue(object));
}

} // namespace ostrel::matrix::e2ee
