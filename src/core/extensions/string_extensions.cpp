#include "core/extensions/string_extensions.h"

#include <QStringList>
#include <QTextBoundaryFinder>
#include <QUrl>

namespace ostrel::StringX {
namespace {

const QString https = QStringLiteral("https://");

QString firstGrapheme(const QString &word)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
    const qsizetype end = finder.toNextBoundary();
    return word.left(end < 0 ? word.size() : end);
}

} // namespace

QString initials(const QString &text)
{
    const QStringList words = text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return QStringLiteral("?");
    QString result = firstGrapheme(words[0]);
    if (words.size() > 1)
        result += firstGrapheme(words[1]);
    return result.toUpper();
}

QString asHomeserverUrl(const QString &text)
{
    if (text.startsWith(QLatin1String("http://")) || text.startsWith(https))
        return text;
    return https + text;
}

bool isValidHomeserver(const QString &text)
{
    const QUrl url(text.startsWith(QLatin1String("http")) ? text : https + text, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty();
}

} // namespace ostrel::StringX
