/*
 * Cleans a message's content for matching: file-like messages leave early with their body
 * untouched, other bodies go through the markup cleanup.
 */
#include "features/search/domain/searchable_body.h"

#include "matrix/sending/message_content.h"

#include <QRegularExpression>
#include <QStringList>

namespace ostrel {

std::optional<QString> searchableBody(const QJsonObject &content)
{
    const QString body = content.value(QLatin1String("body")).toString();
    if (body.isEmpty())
        return std::nullopt;
    static const QStringList fileTypes{QStringLiteral("m.image"), QStringLiteral("m.video"), QStringLiteral("m.audio"),
                                       QStringLiteral("m.file")};
    if (fileTypes.contains(content.value(QLatin1String("msgtype")).toString()))
        return body;
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    // Trimming comes last, so a body such as "<b> </b>" becomes empty here and yields none instead
    // of a blank entry.
    const QString text = matrix::content::stripReplyFallback(body).remove(tag).trimmed();
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

} // namespace ostrel
