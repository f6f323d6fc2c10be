#include "features/search/domain/searchable_body.h"

#include <QRegularExpression>
#include <QStringList>

namespace ostrel {

QString stripReplyFallback(const QString &body)
{
    const QStringList lines = body.split(QLatin1Char('\n'));
    qsizetype first = 0;
    while (first < lines.size() && lines.at(first).startsWith(QLatin1String("> ")))
        ++first;
    if (first == 0)
        return body;
    if (first < lines.size() && lines.at(first).trimmed().isEmpty())
        ++first;
    return lines.mid(first).join(QLatin1Char('\n'));
}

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
    const QString text = stripReplyFallback(body).remove(tag).trimmed();
    return text.isEmpty() ? std::nullopt : std::optional(text);
}

} // namespace ostrel
