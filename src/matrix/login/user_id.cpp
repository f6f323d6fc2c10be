#include "matrix/login/user_id.h"

#include "matrix/errors/matrix_error.h"

#include <QRegularExpression>

namespace ostrel::matrix {

namespace {
constexpr qsizetype maxUserIdLength = 255;
}

bool isValidUserId(const QString &userId)
{
    static const QRegularExpression grammar(
        QStringLiteral(R"(^@[\x{21}-\x{39}\x{3B}-\x{7E}]+:(\[[0-9A-Fa-f:.]+\]|[A-Za-z0-9.-]+)(:[0-9]{1,5})?$)"));
    return userId.size() <= maxUserIdLength && grammar.match(userId).hasMatch();
}

QString requireUserId(QString userId)
{
    if (!isValidUserId(userId))
        throw MatrixError::protocol(QStringLiteral("the server answered with \"%1\", which is not a Matrix user id").arg(userId.left(80)));
    return userId;
}

} // namespace ostrel::matrix
