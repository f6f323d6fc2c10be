#include "features/chat/domain/message_text/message_links.h"

#include <QRegularExpression>

namespace ostrel {

namespace {

const QRegularExpression &htmlUrlPattern()
{
    static const QRegularExpression pattern(QStringLiteral(R"(https?://[^\s<>"]+)"));
    return pattern;
}

const QRegularExpression &plainLinkPattern()
{
    static const QRegularExpression pattern(
        // An address starts only where a run of its characters starts: tried
        // inside a long word, the local part would be read again from every
        // position of it (quadratic time in the word's length).
        QStringLiteral(R"((?<web>(?:https?://|www\.)\S+)|(?<![\w.+-])(?:mailto:)?(?<mail>[\w.+-]+@[\w-]+(?:\.[\w-]+)*\.[A-Za-z]{2,}))"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression &schemePrefix()
{
    static const QRegularExpression pattern(QStringLiteral("^https?://"), QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

TextLink webLink(const QRegularExpressionMatch &match)
{
    QString address = match.captured(u"web");
    if (address.endsWith(QLatin1Char('.')))
        address.chop(1);
    QString shown = address;
    shown.remove(schemePrefix());
    // Removing the scheme shortens the string only if there was one, so a difference in size
    // answers the question.
    const bool hasScheme = shown.size() != address.size();
    return {match.capturedStart(u"web"), address.size(), shown, hasScheme ? address : QStringLiteral("http://") + address};
}

// The link covers a written "mailto:" too, but the target is built from the bare address, so the
// prefix is not doubled.
TextLink mailLink(const QRegularExpressionMatch &match)
{
    return {match.capturedStart(), match.capturedLength(), match.captured(), QStringLiteral("mailto:") + match.captured(u"mail")};
}

} // namespace

bool isOpenableLink(const QUrl &url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    // An address in a mailto link is its path; one that only carries a query has nobody to write
    // to and is refused.
    return scheme == QLatin1String("mailto") && url.path().contains(QLatin1Char('@'));
}

std::optional<QString> extractFirstUrl(const QString &text)
{
    const QRegularExpressionMatch match = htmlUrlPattern().match(text);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured();
}

QList<TextLink> findHtmlTextLinks(const QString &text)
{
    QList<TextLink> links;
    for (auto it = htmlUrlPattern().globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        links.append({match.capturedStart(), match.capturedLength(), match.captured(), match.captured()});
    }
    return links;
}

QList<TextLink> findPlainTextLinks(const QString &text)
{
    QList<TextLink> links;
    // Matches come from left to right without overlapping, which the callers' forward-moving
    // cursors depend on.
    for (auto it = plainLinkPattern().globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const TextLink link = match.hasCaptured(u"web") ? webLink(match) : mailLink(match);
        if (link.length > 0)
            links.append(link);
    }
    return links;
}

} // namespace ostrel
