#pragma once

#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>
#include <stdexcept>

namespace ostrel::matrix {

// Where a failure of the Matrix client layer arose.
enum class ErrorLayer {
    Transport, // no answer: connection, TLS, time-out, or the request was cancelled
    Http,      // the server answered with an error status (and maybe an errcode)
    Parse,     // the answer or a stored value is not what it must be
    Protocol,  // a valid answer that the operation cannot use, or a misuse of the API
    Storage,   // the client's own SQLite store failed
};

QString errorLayerName(ErrorLayer layer);

// Why a request got no answer at all.
enum class NetworkFault {
    None,         // not a network failure
    Refused,      // nothing listens at the address
    HostNotFound, // the name does not resolve
    TimedOut,     // no answer within the request's time limit
    Secure,       // the TLS handshake failed (also: plain HTTP spoken on the port)
    Other,
};

// The one error type of the layer. Operations throw it; what() names the
// layer and the cause. The access token never appears in it.
class MatrixError : public std::runtime_error
{
public:
    MatrixError(ErrorLayer layer, QString message);

    static MatrixError transport(QString message);
    // No answer from `address` (kept without its query) because of `fault`;
    // `message` is the full detail for the log.
    static MatrixError unreachable(const QUrl &address, NetworkFault fault, QString message);
    // The owner of the request cancelled it; nothing else went wrong.
    static MatrixError cancelled();
    // An error status; `errcode` and `retryAfter` come from the Matrix error body.
    static MatrixError http(int status, QString errcode, QString message,
                            std::optional<std::chrono::milliseconds> retryAfter = std::nullopt,
                            bool softLogout = false);
    static MatrixError parse(QString message);
    static MatrixError protocol(QString message);
    static MatrixError storage(QString message);
    // An event of `bytes` that the server would refuse, its limit being
    // `limit`; caught before sending, with the errcode of the server's own
    // refusal ("M_TOO_LARGE").
    static MatrixError tooLarge(qsizetype bytes, qsizetype limit);

    ErrorLayer layer() const { return m_layer; }
    const QString &message() const { return m_message; }
    int httpStatus() const { return m_httpStatus; }
    const QString &errcode() const { return m_errcode; }
    std::optional<std::chrono::milliseconds> retryAfter() const { return m_retryAfter; }
    bool isSoftLogout() const { return m_softLogout; }
    bool isCancelled() const { return m_cancelled; }
    NetworkFault networkFault() const { return m_networkFault; }
    // The address that gave no answer; empty unless networkFault() is set.
    const QUrl &unreachedAddress() const { return m_unreachedAddress; }

private:
    ErrorLayer m_layer;
    QString m_message;
    int m_httpStatus = 0;
    QString m_errcode;
    std::optional<std::chrono::milliseconds> m_retryAfter;
    bool m_softLogout = false;
    bool m_cancelled = false;
    NetworkFault m_networkFault = NetworkFault::None;
    QUrl m_unreachedAddress;
};

// What the owner of a failed operation does next.
enum class Recovery {
    Retry,   // a passing fault: try again later (after retryAfter() when given)
    Relogin, // the access token is gone or invalid: sign in again
    TellUser,// nothing automatic helps: show the message
    Ignore,  // the request was cancelled by its owner: do nothing
};

// The one decision for every failure of the layer.
Recovery decideRecovery(const MatrixError &error);

// The longest wait a server may ask for before a retry.
inline constexpr std::chrono::minutes maxServerRetryWait{5};

// How long to wait before retrying after `error`: the server's
// retry_after_ms, held between the caller's own back-off and
// maxServerRetryWait (a server can ask for nothing shorter, longer, or
// negative), else the back-off.
std::chrono::milliseconds retryWait(const MatrixError &error, std::chrono::milliseconds backoff);

} // namespace ostrel::matrix
