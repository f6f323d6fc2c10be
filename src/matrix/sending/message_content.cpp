/*
 * Builds event contents as JSON objects without sending anything. Typed text goes through text,
 * which picks the msgtype and the HTML, and then message, which adds the mentions found in the
 * body. reply and edit take such a finished content and wrap it, so the mentions are computed
 * before any quote or marker is added. The strip functions take old quotes off a target before it
 * is quoted again.
 */
#include "matrix/sending/message_content.h"

#include "matrix/sending/markdown.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

namespace ostrel::matrix::content {

namespace {

const QString kMsgtype = QStringLiteral("msgtype");
const QString kBody = QStringLiteral("body");
const QString kFormat = QStringLiteral("format");
const QString kFormatted = QStringLiteral("formatted_body");
const QString kMentions = QStringLiteral("m.mentions");
const QString htmlFormat = QStringLiteral("org.matrix.custom.html");

// Lists distinct user ids in order of first appearance. Text that names nobody gives an empty
// object, which message still inserts.
QJsonObject mentionsIn(const QString &text)
{
    // The lookbehind refuses an "@" right after a word character or another "@":
    // "mail@bob:example.org" yields nothing. A port belongs to the id, as in
    // "@bob:example.org:8448".
    static const QRegularExpression userId(QStringLiteral(R"((?<![\w@])@[a-z0-9._=\-/+]+:[A-Za-z0-9.\-]+(?::\d+)?)"));
    // The word boundary keeps "@roommate" from notifying the whole room.
    static const QRegularExpression room(QStringLiteral(R"((?<![\w@])@room\b)"));
    QJsonArray ids;
    QSet<QString> seen;
    for (auto match = userId.globalMatch(text); match.hasNext();) {
        const QString id = match.next().captured();
        if (!seen.contains(id)) {
            seen.insert(id);
            ids.append(id);
        }
    }
    QJsonObject mentions;
    if (!ids.isEmpty())
        mentions.insert(QStringLiteral("user_ids"), ids);
    if (room.match(text).hasMatch())
        mentions.insert(QStringLiteral("room"), true);
    return mentions;
}

QJsonObject message(const QString &msgtype, const QString &body, const std::optional<QString> &formatted)
{
    QJsonObject content{{kMsgtype, msgtype}, {kBody, body}, {kMentions, mentionsIn(body)}};
    if (formatted) {
        content.insert(kFormat, htmlFormat);
        content.insert(kFormatted, *formatted);
    }
    return content;
}

QString htmlToPlain(const QString &html)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    QString plain = html;
    // Line breaks are converted first, since removing the tags would drop them as well. Entities
    // are decoded only afterwards, so that an escaped "&lt;b&gt;" survives as the text "<b>".
    plain.replace(QRegularExpression(QStringLiteral("<br\\s*/?>")), QStringLiteral("\n")).remove(tag);
    // "&amp;" comes last: decoded earlier, "&amp;lt;" would turn into "<" instead of "&lt;".
    return plain.replace(QLatin1String("&lt;"), QLatin1String("<")).replace(QLatin1String("&gt;"), QLatin1String(">"))
        .replace(QLatin1String("&quot;"), QLatin1String("\"")).replace(QLatin1String("&amp;"), QLatin1String("&"));
}

QString permalink(const QString &id)
{
    return QStringLiteral("https://matrix.to/#/") + QString::fromLatin1(QUrl::toPercentEncoding(id));
}

// Quotes a body of the lines "hi" and "you" from @a:x as "> <@a:x> hi" and "> you". The target's
// own fallback is stripped first, so quotes do not nest.
QString quotedBody(const RoomEvent &target)
{
    const QStringList lines = stripReplyFallback(target.body()).split(QLatin1Char('\n'));
    QString quote = QStringLiteral("> <%1> %2").arg(target.sender, lines.first());
    for (qsizetype i = 1; i < lines.size(); ++i)
        quote += QStringLiteral("\n> ") + lines.at(i);
    return quote;
}

QString quotedHtml(const RoomEvent &target)
{
    const QString targetHtml = target.content.value(kFormat).toString() == htmlFormat
                                   ? stripReplyFallbackHtml(target.content.value(kFormatted).toString())
                                   : plainToHtml(stripReplyFallback(target.body()));
    // One arg() call fills all four places in a single pass. Chained calls would take percent
    // sequences in the links, such as "%21" for "!", for further place markers.
    return QStringLiteral("<mx-reply><blockquote><a href=\"%1\">In reply to</a> <a href=\"%2\">%3</a><br />%4</blockquote></mx-reply>")
        .arg(permalink(target.roomId) + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(target.eventId)),
             permalink(target.sender), target.sender.toHtmlEscaped(), targetHtml);
}

} // namespace

QJsonObject text(const QString &typed)
{
    // A command must end the text or be followed by white space: "/me waves" is a command, "/menu"
    // is not. Text matching no command falls through to the last return and is sent as typed.
    const auto command = [&typed](QLatin1String name) {
        return typed.startsWith(name) && (typed.size() == name.size() || typed.at(name.size()).isSpace());
    };
    const auto argument = [&typed](QLatin1String name) { return typed.mid(name.size()).trimmed(); };
    // Drops one slash and parses no command: "//me waves" is sent as the text "/me waves".
    if (typed.startsWith(QLatin1String("//")))
        return message(QStringLiteral("m.text"), typed.mid(1), markdownToHtml(typed.mid(1)));
    if (command(QLatin1String("/me")))
        return message(QStringLiteral("m.emote"), argument(QLatin1String("/me")), markdownToHtml(argument(QLatin1String("/me"))));
    if (command(QLatin1String("/notice")))
        return message(QStringLiteral("m.notice"), argument(QLatin1String("/notice")), markdownToHtml(argument(QLatin1String("/notice"))));
    if (command(QLatin1String("/plain")))
        return message(QStringLiteral("m.text"), argument(QLatin1String("/plain")), std::nullopt);
    // The argument is used as HTML unchanged; the plain body is derived from it.
    if (command(QLatin1String("/html")))
        return html(htmlToPlain(argument(QLatin1String("/html"))), argument(QLatin1String("/html")));
    if (command(QLatin1String("/shrug"))) {
        const QString shrugged = (QStringLiteral("¯\\_(ツ)_/¯ ") + argument(QLatin1String("/shrug"))).trimmed();
        return message(QStringLiteral("m.text"), shrugged, markdownToHtml(shrugged));
    }
    return message(QStringLiteral("m.text"), typed, markdownToHtml(typed));
}

QJsonObject html(const QString &body, const QString &html)
{
    return message(QStringLiteral("m.text"), body, html);
}

QJsonObject reply(QJsonObject reply, const RoomEvent &target)
{
    // The reply's own HTML is read before the inserts below overwrite "body" and "formatted_body".
    // A reply without HTML gets its escaped text, because the quoted form needs a formatted body.
    const QString replyHtml = reply.value(kFormat).toString() == htmlFormat ? reply.value(kFormatted).toString()
                                                                            : plainToHtml(reply.value(kBody).toString());
    reply.insert(kBody, quotedBody(target) + QStringLiteral("\n\n") + reply.value(kBody).toString());
    reply.insert(kFormat, htmlFormat);
    reply.insert(kFormatted, quotedHtml(target) + replyHtml);
    // These mentions come from the reply's own text, so ids inside the quote are not added, and a
    // "room" entry is kept. The sender is appended only if not yet listed.
    QJsonObject mentions = reply.value(kMentions).toObject();
    QJsonArray ids = mentions.value(QLatin1String("user_ids")).toArray();
    if (!ids.contains(target.sender))
        ids.append(target.sender);
    mentions.insert(QStringLiteral("user_ids"), ids);
    reply.insert(kMentions, mentions);
    reply.insert(QStringLiteral("m.relates_to"),
                 QJsonObject{{QStringLiteral("m.in_reply_to"), QJsonObject{{QStringLiteral("event_id"), target.eventId}}}});
    return reply;
}

QJsonObject edit(const QJsonObject &replacement, const QString &targetEventId)
{
    // The outer content starts as a copy and so keeps the msgtype and format. Its "* " texts are
    // the fallback for clients that do not know edits; "m.new_content" holds the replacement
    // without the marker.
    QJsonObject outer = replacement;
    outer.insert(kBody, QStringLiteral("* ") + replacement.value(kBody).toString());
    if (replacement.contains(kFormatted))
        outer.insert(kFormatted, QStringLiteral("* ") + replacement.value(kFormatted).toString());
    outer.insert(QStringLiteral("m.new_content"), replacement);
    outer.insert(QStringLiteral("m.relates_to"), QJsonObject{{QStringLiteral("rel_type"), QStringLiteral("m.replace")},
                                                             {QStringLiteral("event_id"), targetEventId}});
    // Mentions in an edit are in the new content; the outer event notifies nobody again.
    outer.insert(kMentions, QJsonObject());
    return outer;
}

QJsonObject reaction(const QString &eventId, const QString &key)
{
    return {{QStringLiteral("m.relates_to"), QJsonObject{{QStringLiteral("rel_type"), QStringLiteral("m.annotation")},
                                                         {QStringLiteral("event_id"), eventId},
                                                         {QStringLiteral("key"), key}}}};
}

QJsonObject MediaInfo::toJson() const
{
    QJsonObject info;
    if (!mimetype.isEmpty())
        info.insert(QStringLiteral("mimetype"), mimetype);
    const auto put = [&info](const char *key, const std::optional<qint64> &value) {
        // Only an unset value is left out; a known zero is written.
        if (value)
            info.insert(QLatin1String(key), *value);
    };
    put("w", width);
    put("h", height);
    put("size", size);
    put("duration", durationMs);
    if (!thumbnailUrl.isEmpty())
        info.insert(QStringLiteral("thumbnail_url"), thumbnailUrl);
    return info;
}

QJsonObject sticker(const QString &body, const QString &url, const MediaInfo &info)
{
    // There is no msgtype here: a sticker is told apart by its event type.
    return {{kBody, body}, {QStringLiteral("url"), url}, {QStringLiteral("info"), info.toJson()}};
}

QString msgtypeForMime(const QString &mimetype)
{
    if (mimetype.startsWith(QLatin1String("image/")))
        return QStringLiteral("m.image");
    if (mimetype.startsWith(QLatin1String("video/")))
        return QStringLiteral("m.video");
    if (mimetype.startsWith(QLatin1String("audio/")))
        return QStringLiteral("m.audio");
    // Also the answer for an empty MIME type.
    return QStringLiteral("m.file");
}

QString stripReplyFallback(const QString &body)
{
    const QStringList lines = body.split(QLatin1Char('\n'));
    qsizetype dropped = 0;
    // Counts the leading quote lines. For the lines "> <@a:x> hi", "> you", an empty one and
    // "sure", the loop stops at 2, the empty line makes it 3, and "sure" is left.
    while (dropped < lines.size() && lines.at(dropped).startsWith(QLatin1String("> ")))
        ++dropped;
    if (dropped < lines.size() && lines.at(dropped).trimmed().isEmpty())
        ++dropped;
    if (dropped == 0)
        return body;
    return lines.mid(dropped).join(QLatin1Char('\n'));
}

QString stripReplyFallbackHtml(const QString &html)
{
    // The dot matches line breaks too, and the greedy match runs from the start to the last
    // closing tag. HTML without that tag comes back unchanged.
    static const QRegularExpression block(QStringLiteral("^.*</mx-reply>"), QRegularExpression::DotMatchesEverythingOption);
    return QString(html).remove(block);
}

} // namespace ostrel::matrix::content
