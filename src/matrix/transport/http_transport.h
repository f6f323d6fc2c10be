#pragma once

#include "matrix/errors/matrix_error.h"
#include "matrix/transport/api_path.h"
#include "matrix/transport/request_scope.h"

#include <QByteArray>
#include <QJsonObject>
#include <QUrl>
#include <QUrlQuery>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QIODevice;

namespace ostrel::matrix {

// Adds a query item whose value is outside text: fully percent-encoded, so
// that "&", "=", "#" or "+" in it stay part of the value.
void addQueryValue(QUrlQuery &query, const QString &key, const QString &value);

// The largest answers read into memory, by kind of request. A longer answer
// is cut off as soon as its announced length or what has arrived passes the
// limit, and the request fails with a protocol error.
inline constexpr qint64 maxJsonAnswerSize = 64 * 1024 * 1024;
inline constexpr qint64 maxMediaAnswerSize = 100 * 1024 * 1024;
// Answers written to a file as they arrive.
inline constexpr qint64 maxStreamedAnswerSize = 4LL * 1024 * 1024 * 1024;

// Aborts `reply` as soon as its announced length or what has arrived passes
// `limit`; answerTooLarge() then tells it from other failures.
void limitAnswerSize(QNetworkReply *reply, qint64 limit);
bool answerTooLarge(const QNetworkReply *reply);

// One request to the homeserver, relative to its base address.
struct HttpRequest
{
    QByteArray method = "GET";
    ApiPath path{u""};
    QUrlQuery query;
    std::optional<QByteArray> body;
    // A body read from a device as it is sent, in place of `body`: it must
    // be seekable (it is read again after a redirect) and outlive the
    // request.
    QIODevice *bodyDevice = nullptr;
    QByteArray contentType = "application/json";
    // Sends the access token (in the Authorization header, never the query).
    bool authenticated = true;
    // Inactivity limit of the transfer.
    std::chrono::milliseconds timeout = std::chrono::seconds(60);
    qint64 maxAnswerSize = maxJsonAnswerSize;

    static HttpRequest get(ApiPath path, QUrlQuery query = {});
    static HttpRequest del(ApiPath path);
    static HttpRequest post(ApiPath path, const QJsonObject &body);
    static HttpRequest put(ApiPath path, const QJsonObject &body);
};

struct HttpResponse
{
    int status = 0;
    QByteArray body;
    QByteArray contentType;
};

// The HTTP side of one client: its homeserver, its access token and its
// requests. Replies arrive on the thread that owns the transport. Redirects
// are followed by hand (at most 5) so that the access token is sent only to
// addresses of the homeserver's origin, never across a redirect elsewhere; a
// request body never follows a redirect to another origin (the request
// fails instead).
class HttpTransport
{
public:
    HttpTransport();
    ~HttpTransport();
    HttpTransport(const HttpTransport &) = delete;
    HttpTransport &operator=(const HttpTransport &) = delete;

    // The base address; requests resolve their path below its own path.
    void setHomeserver(const QUrl &homeserver) { m_homeserver = homeserver; }
    const QUrl &homeserver() const { return m_homeserver; }
    void setAccessToken(const QString &token) { m_accessToken = token; }
    const QString &accessToken() const { return m_accessToken; }
    // Caps the inactivity limit of every request sent from now on (for the
    // first requests to a server that may not answer at all).
    void setTimeLimit(std::chrono::milliseconds limit) { m_timeLimit = limit; }

    // The full address of a request path (without its query).
    QUrl urlFor(const ApiPath &path) const;

    // Sends the request; any status counts as an answer. Throws a transport
    // error when there is none.
    QCoro::Task<HttpResponse> send(HttpRequest request, RequestScope *scope = nullptr);
    // As send(), then a 2xx answer's body as a JSON object (an empty body
    // gives an empty object); throws an HTTP error for other statuses and a
    // parse error for a body that is not an object.
    QCoro::Task<QJsonObject> sendJson(HttpRequest request, RequestScope *scope = nullptr);
    // As send(), then a 2xx answer's body as it came (for a caller that
    // parses it elsewhere, with jsonAnswer()); other statuses throw.
    QCoro::Task<QByteArray> sendForBody(HttpRequest request, RequestScope *scope = nullptr);
    // GET of an absolute address; the token goes along only when the address
    // (and every redirect) is of the homeserver's origin.
    QCoro::Task<HttpResponse> fetch(QUrl url, RequestScope *scope = nullptr, qint64 maxAnswerSize = maxMediaAnswerSize);
    // As fetch(), writing a 2xx answer's body into `sink` as it arrives
    // (the response's body stays empty); other answers are read as usual.
    // `sink` must outlive the request.
    QCoro::Task<HttpResponse> fetchInto(QUrl url, QIODevice *sink, RequestScope *scope = nullptr);

    // Owns the requests made without a scope of their own.
    RequestScope &defaultScope() { return m_scope; }

private:
    struct Prepared;
    std::chrono::milliseconds limited(std::chrono::milliseconds timeout) const;
    QCoro::Task<HttpResponse> perform(Prepared prepared, RequestScope *scope);

    std::shared_ptr<QNetworkAccessManager> m_network;
    QUrl m_homeserver;
    QString m_accessToken;
    std::optional<std::chrono::milliseconds> m_timeLimit;
    RequestScope m_scope;
};

// An answer's body as a JSON object (an empty body gives an empty object);
// throws a parse error for anything else. Safe on any thread.
QJsonObject jsonAnswer(const QByteArray &body);

// The HTTP error of a non-2xx answer, with the Matrix errcode, message,
// retry_after_ms and soft_logout of its body when it has them.
MatrixError httpErrorOf(const HttpResponse &response);

} // namespace ostrel::matrix
