/*
 * Builds and reads the JSON text that carries one chat message. encode() nests ordered objects
 * from the inside out. decode() works in stages: strict parsing, type checks on the source, the
 * content and the body, then the time and the optional profile name. The first unsuitable part
 * ends it with nothing, so a SessionMessage is filled in only after these checks have passed.
 */
#include "features/session/data/session_message_codec.h"

#include "features/session/data/ordered_json.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

namespace ostrel::session {

namespace {

// The range of date-times: 100,000,000 days either side of the epoch.
constexpr qint64 maxEpochMs = 8'640'000'000'000'000;

// A member that is absent or null.
bool isAbsent(const QJsonValue &value)
{
    return value.isUndefined() || value.isNull();
}

std::optional<qint64> integerOf(const QJsonValue &value)
{
    if (!value.isDouble())
        return std::nullopt;
    // toInteger() gives its default for a fraction or an overflow: two
    // defaults that differ tell that case apart.
    const qint64 integer = value.toInteger(0);
    // For 1.5 the two calls give 0 and 1, so the value is refused; for 7 both give 7.
    if (integer != value.toInteger(1))
        return std::nullopt;
    return integer;
}

// Where a member is present, it must have the expected type.
template <typename Check>
bool absentOr(const QJsonValue &value, Check check)
{
    return isAbsent(value) || check(value);
}

std::optional<QJsonObject> parseStrict(const QByteArray &plaintext)
{
    // Stateless makes a sequence cut off at the end of the input count as an error, instead of
    // being kept for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(plaintext);
    // This has to follow decode(), which puts a replacement character in place of bad bytes:
    // parsed without this check, damaged text would pass as valid.
    if (utf8.hasError())
        return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

} // namespace

QByteArray SessionMessageCodec::encode(const QString &text, const QString &senderSessionId)
{
    const qint64 sent = QDateTime::currentMSecsSinceEpoch();
    OrderedJson dataMessage;
    dataMessage.add(QLatin1StringView("body"), text)
        .add(QLatin1StringView("timestamp"), QDateTime::currentMSecsSinceEpoch());
    OrderedJson content;
    content.add(QLatin1StringView("dataMessage"), dataMessage);
    OrderedJson message;
    message.add(QLatin1StringView("type"), 6)
        .add(QLatin1StringView("source"), senderSessionId)
        .add(QLatin1StringView("timestamp"), sent)
        .add(QLatin1StringView("content"), content);
    return message.toJson();
}

std::optional<SessionMessage> SessionMessageCodec::decode(const QByteArray &plaintext, const std::optional<QString> &hash)
{
    const std::optional<QJsonObject> root = parseStrict(plaintext);
    if (!root)
        return std::nullopt;
    const QJsonValue source = root->value(QLatin1StringView("source"));
    const QJsonValue content = root->value(QLatin1StringView("content"));
    if (!absentOr(source, [](const QJsonValue &v) { return v.isString(); }) || !content.isObject())
        return std::nullopt;
    const QJsonValue dataMessage = content.toObject().value(QLatin1StringView("dataMessage"));
    if (!dataMessage.isObject())
        return std::nullopt;
    const QJsonObject data = dataMessage.toObject();
    const QJsonValue body = data.value(QLatin1StringView("body"));
    if (!body.isString() || body.toString().isEmpty())
        return std::nullopt;

    qint64 sentMs = QDateTime::currentMSecsSinceEpoch();
    // The inner timestamp comes first, and the first one present decides: an inner 5 with an outer
    // 9 gives 5, while an inner 1.5 is refused even if the outer one is good. With neither
    // present, the current time stays.
    for (const QJsonValue &time : {data.value(QLatin1StringView("timestamp")), root->value(QLatin1StringView("timestamp"))}) {
        if (isAbsent(time))
            continue;
        const std::optional<qint64> ms = integerOf(time);
        if (!ms || *ms > maxEpochMs || *ms < -maxEpochMs)
            return std::nullopt;
        sentMs = *ms;
        break;
    }

    std::optional<QString> displayName;
    const QJsonValue profile = data.value(QLatin1StringView("profile"));
    // An absent or null profile, or one without a name, leaves displayName unset, which is not an
    // error.
    if (!isAbsent(profile)) {
        if (!profile.isObject())
            return std::nullopt;
        const QJsonValue name = profile.toObject().value(QLatin1StringView("displayName"));
        if (!absentOr(name, [](const QJsonValue &v) { return v.isString(); }))
            return std::nullopt;
        if (name.isString())
            displayName = name.toString();
    }

    SessionMessage message;
    // An absent or null source passed the check above and becomes an empty string here.
    message.source = source.toString();
    message.body = body.toString();
    message.timestamp = QDateTime::fromMSecsSinceEpoch(sentMs);
    message.hash = hash;
    message.displayName = displayName;
    return message;
}

} // namespace ostrel::session
