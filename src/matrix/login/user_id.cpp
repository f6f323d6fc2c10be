/*
 * Checks Matrix ids by form alone, with a pattern for the part after the sigil and a length limit,
 * and lets requireUserId turn a refused user id into an exception.
 */
#include "matrix/login/user_id.h"

#include "matrix/errors/matrix_error.h"

#include <QRegularExpression>

namespace ostrel::matrix {

namespace {
constexpr qsizetype maxIdLength = 255;
}

bool hasServerScopedIdForm(QChar sigil, const QString &id)
{
    // Anchored whole: "$" would let a trailing line break through.
    static const QRegularExpression grammar(QRegularExpression::anchoredPattern(
        QStringLiteral(R"([\x{21}-\x{39}\x{3B}-\x{7E}]+:(\[[0-9A-Fa-f:.]+\]|[A-Za-z0-9.-]+)(:[0-9]{1,5})?)")));
    // The pattern has no sigil, so the first character is checked apart and cut off; the limit
    // counts it, so at most 254 characters may follow.
    return id.size() <= maxIdLength && id.startsWith(sigil) && grammar.match(id.mid(1)).hasMatch();
}

bool hasOpaqueIdForm(QChar sigil, const QString &id)
{
    static const QRegularExpression grammar(QRegularExpression::anchoredPattern(QStringLiteral(R"([\x{21}-\x{39}\x{3B}-\x{7E}]+)")));
    return id.size() <= maxIdLength && id.startsWith(sigil) && grammar.match(id.mid(1)).hasMatch();
}

bool isValidUserId(const QString &userId)
{
    return hasServerScopedIdForm(u'@', userId);
}

QString requireUserId(QString userId)
{
    // The message quotes at most 80 characters of the refused text.
    if (!isValidUserId(userId))
        throw MatrixError::protocol(QStringLiteral("the server answered with \"%1\", which is not a Matrix user id").arg(userId.left(80)));
    return userId;
}

} // namespace ostrel::matrix
