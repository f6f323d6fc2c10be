/*
 * Builds the Matrix layer's errors and decides what follows from them. The factories set the layer
 * and the details that belong to it. Recovery is chosen from the layer first, and only HTTP errors
 * are judged further by errcode and status. The retry delay is worked out separately.
 */
#include "matrix/errors/matrix_error.h"

#include <algorithm>

namespace ostrel::matrix {

QString errorLayerName(ErrorLayer layer)
{
    switch (layer) {
    case ErrorLayer::Transport: return QStringLiteral("transport");
    case ErrorLayer::Http: return QStringLiteral("HTTP");
    case ErrorLayer::Parse: return QStringLiteral("parse");
    case ErrorLayer::Protocol: return QStringLiteral("protocol");
    case ErrorLayer::Storage: return QStringLiteral("storage");
    }
    return QStringLiteral("unknown");
}

// The base class is initialised first, so what() is built from the message before it is moved into
// the member.
MatrixError::MatrixError(ErrorLayer layer, QString message)
    : std::runtime_error((QStringLiteral("Matrix %1 error: %2").arg(errorLayerName(layer), message)).toStdString())
    , m_layer(layer)
    , m_message(std::move(message))
{
}

MatrixError MatrixError::transport(QString message)
{
    return MatrixError(ErrorLayer::Transport, std::move(message));
}

MatrixError MatrixError::unreachable(const QUrl &address, NetworkFault fault, QString message)
{
    MatrixError error(ErrorLayer::Transport, std::move(message));
    error.m_networkFault = fault;
    // Query and user info can carry credentials, so they are removed before the address is kept.
    error.m_unreachedAddress = address.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
    return error;
}

MatrixError MatrixError::cancelled()
{
    MatrixError error(ErrorLayer::Transport, QStringLiteral("request cancelled"));
    error.m_cancelled = true;
    return error;
}

MatrixError MatrixError::http(int status, QString errcode, QString message,
                              std::optional<std::chrono::milliseconds> retryAfter, bool softLogout)
{
    // Gives "403 M_FORBIDDEN: no access", or "502 Bad Gateway" without an errcode. It must be
    // built before the errcode is moved below.
    const QString text = errcode.isEmpty() ? QStringLiteral("%1 %2").arg(status).arg(message)
                                           : QStringLiteral("%1 %2: %3").arg(status).arg(errcode, message);
    MatrixError error(ErrorLayer::Http, text);
    error.m_httpStatus = status;
    error.m_errcode = std::move(errcode);
    error.m_retryAfter = retryAfter;
    error.m_softLogout = softLogout;
    return error;
}

MatrixError MatrixError::parse(QString message)
{
    return MatrixError(ErrorLayer::Parse, std::move(message));
}

MatrixError MatrixError::protocol(QString message)
{
    return MatrixError(ErrorLayer::Protocol, std::move(message));
}

MatrixError MatrixError::storage(QString message)
{
    return MatrixError(ErrorLayer::Storage, std::move(message));
}

MatrixError MatrixError::tooLarge(qsizetype bytes, qsizetype limit)
{
    // The layer is Protocol, so recovery is TellUser despite the errcode, and the HTTP status
    // stays 0.
    MatrixError error(ErrorLayer::Protocol, QStringLiteral("the event would be %1 bytes, over the server's limit of %2").arg(bytes).arg(limit));
    error.m_errcode = QStringLiteral("M_TOO_LARGE");
    return error;
}

namespace {

Recovery decideHttp(const MatrixError &error)
{
    const QString &code = error.errcode();
    // Token errcodes are tested before the status, so they lead to a new login whatever status
    // came with them.
    if (code == QLatin1String("M_UNKNOWN_TOKEN") || code == QLatin1String("M_MISSING_TOKEN"))
        return Recovery::Relogin;
    // Either sign is enough: the errcode with another status, or a bare 429 without one.
    if (code == QLatin1String("M_LIMIT_EXCEEDED") || error.httpStatus() == 429)
        return Recovery::Retry;
    // Gateways and overloaded servers answer 5xx for passing faults.
    if (error.httpStatus() >= 500)
        return Recovery::Retry;
    // What remains, such as a 403 or 404, would fail the same way if repeated.
    return Recovery::TellUser;
}

} // namespace

Recovery decideRecovery(const MatrixError &error)
{
    switch (error.layer()) {
    case ErrorLayer::Transport:
        // A cancelled request shares the Transport layer with real network failures, so only the
        // flag keeps it from being retried.
        return error.isCancelled() ? Recovery::Ignore : Recovery::Retry;
    case ErrorLayer::Http:
        return decideHttp(error);
    case ErrorLayer::Parse:
    case ErrorLayer::Protocol:
    case ErrorLayer::Storage:
        return Recovery::TellUser;
    }
    return Recovery::TellUser;
}

std::chrono::milliseconds retryWait(const MatrixError &error, std::chrono::milliseconds backoff)
{
    const std::chrono::milliseconds asked = error.retryAfter().value_or(backoff);
    // With a back-off of 2 s, a request for 0 s gives 2 s and one for 10 min gives 5 min. The
    // inner max keeps the upper bound from falling below the lower, which std::clamp requires: a
    // back-off of 8 min gives 8 min.
    return std::clamp<std::chrono::milliseconds>(asked, backoff, std::max<std::chrono::milliseconds>(backoff, maxServerRetryWait));
}

} // namespace ostrel::matrix
