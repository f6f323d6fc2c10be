/*
 * Builds the exception texts for failed and expired requests, and keeps the code, message or
 * duration beside them for callers.
 */
#include "features/telegram/data/tdlib/td_lib_error.h"

namespace ostrel {

TdLibError::TdLibError(int code, const QString &message)
    : std::runtime_error(QStringLiteral("TdLibError(%1): %2").arg(code).arg(message).toStdString()), m_code(code), m_message(message)
{
}

TdLibError TdLibError::fromAnswer(const QJsonObject &answer)
{
    // Only a message that is not a string gets the fallback; an empty string is kept as it is.
    const QJsonValue message = answer.value(QLatin1String("message"));
    return TdLibError(answer.value(QLatin1String("code")).toInt(0),
                      message.isString() ? message.toString() : QStringLiteral("Unknown TDLib error"));
}

TdLibTimeout::TdLibTimeout(const QString &requestType, std::chrono::milliseconds duration)
    : std::runtime_error((QStringLiteral("TDLib request timed out: ") + requestType).toStdString()), m_duration(duration)
{
}

} // namespace ostrel
