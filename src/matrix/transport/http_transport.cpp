/*
 * Sends requests to the homeserver and turns each reply into a response or a MatrixError. The
 * HttpRequest builders describe a call, send() resolves its URL and copies all it needs into a
 * Prepared, and perform() runs the exchange with its redirects, size limit and optional sink.
 * fetch() and fetchInto() enter the same path with a complete URL. At this level an HTTP error
 * status is an ordinary response; sendForBody() turns it into an exception, and sendJson() also
 * parses the body.
 */
#include "matrix/transport/http_transport.h"

#include "matrix/errors/matrix_error.h"
#include "matrix/transport/origin.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <QCoro/QCoroNetworkReply>

namespace ostrel::matrix {

namespace {

// The first request is not counted, so at most 6 requests go out for one call.
constexpr int maxRedirects = 5;
// Set on a reply before it is aborted, so that perform() can tell this abort from a time-out or a
// cancellation.
constexpr const char *oversizedProperty = "ostrel.matrix.oversized";

QByteArray jsonBytes(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

NetworkFault faultOf(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError: return NetworkFault::Refused;
    case QNetworkReply::HostNotFoundError: return NetworkFault::HostNotFound;
    // The transfer time-out aborts the reply as "cancelled".
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: return NetworkFault::TimedOut;
    case QNetworkReply::SslHandshakeFailedError: return NetworkFault::Secure;
    default: return NetworkFault::Other;
    }
}

bool isRedirect(int status)
{
    // Other 3xx codes, such as 304, are handed to the caller as plain answers.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

// Checked on the headers and on every arrival (downloadProgress is held back
// while data trickles in, so it cannot serve).
void limitAnswerSize(QNetworkReply *reply, qint64 limit)
{
    const auto check = [reply, limit] {
        // A missing length reads as 0 and passes, which is why the bytes waiting to be read are
        // measured as well.
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (announced > limit || reply->bytesAvailable() > limit) {
            reply->setProperty(oversizedProperty, true);
            reply->abort();
        }
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, check);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, check);
}

bool answerTooLarge(const QNetworkReply *reply)
{
    return reply->property(oversizedProperty).toBool();
}

void addQueryValue(QUrlQuery &query, const QString &key, const QString &value)
{
    // QUrlQuery expects delimiters inside a value to be encoded already: "a&b=c" becomes
    // "a%26b%3Dc" and stays one value. The key is added as given.
    query.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
}

HttpRequest HttpRequest::get(ApiPath path, QUrlQuery query)
{
    HttpRequest request;
    request.path = std::move(path);
    request.query = std::move(query);
    return request;
}

HttpRequest HttpRequest::del(ApiPath path)
{
    HttpRequest request;
    request.method = "DELETE";
    request.path = std::move(path);
    return request;
}

HttpRequest HttpRequest::post(ApiPath path, const QJsonObject &body)
{
    HttpRequest request;
    request.method = "POST";
    request.path = std::move(path);
    request.body = jsonBytes(body);
    return request;
}

HttpRequest HttpRequest::put(ApiPath path, const QJsonObject &body)
{
    // Shares the body handling of post() and changes only the method.
    HttpRequest request = post(std::move(path), body);
    request.method = "PUT";
    return request;
}

// Everything a request needs after its first suspension, copied out of the
// transport so that the coroutine never reads the transport again.
struct HttpTransport::Prepared
{
    // Shared ownership keeps the network manager alive until the coroutine ends, even if the
    // transport goes first. The fields are filled by position in send(), fetch() and fetchInto(),
    // so their order matters.
    std::shared_ptr<QNetworkAccessManager> network;
    // Kept to decide at each hop whether the access token may go along.
    QUrl homeserver;
    QString accessToken;
    QByteArray method;
    QUrl url;
    // No value means a request without a body, which differs from an empty body.
    std::optional<QByteArray> body;
    QByteArray contentType;
    bool authenticated = true;
    std::chrono::milliseconds timeout{};
    qint64 maxAnswerSize = maxJsonAnswerSize;
    // Not owned, and must outlive the request. When null, the answer's body is returned in the
    // response.
    QIODevice *sink = nullptr;
    // Not owned either. It takes precedence over body and is read from its start at each hop that
    // sends it.
    QIODevice *bodyDevice = nullptr;
};

HttpTransport::HttpTransport()
    : m_network(std::make_shared<QNetworkAccessManager>())
{
}

HttpTransport::~HttpTransport() = default;

QUrl HttpTransport::urlFor(const ApiPath &path) const
{
    QUrl url = m_homeserver;
    QString base = url.path(QUrl::FullyEncoded);
    // Path segments bring their own leading slash, so a base of "/hs/" and a path of
    // "/_matrix/client/v3" join as "/hs/_matrix/client/v3" without a double slash.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // The path is encoded already. The default mode of setPath() would take it as decoded and turn
    // the "%2F" made by arg() into "%252F".
    url.setPath(base + path.encoded(), QUrl::StrictMode);
    url.setQuery(QString());
    url.setFragment(QString());
    return url;
}

std::chrono::milliseconds HttpTransport::limited(std::chrono::milliseconds timeout) const
{
    // The limit can only shorten a time-out: 60 s stays 60 s under a limit of 90 s and becomes 10
    // s under one of 10 s.
    return m_timeLimit ? std::min(timeout, *m_timeLimit) : timeout;
}

QCoro::Task<HttpResponse> HttpTransport::send(HttpRequest request, RequestScope *scope)
{
    if (!m_homeserver.isValid() || m_homeserver.host().isEmpty())
        throw MatrixError::protocol(QStringLiteral("no homeserver set"));
    QUrl url = urlFor(request.path);
    if (!request.query.isEmpty())
        url.setQuery(request.query);
    // All members are read here, before the first suspension.
    Prepared prepared{m_network, m_homeserver, m_accessToken, request.method, url, request.body,
                      request.contentType, request.authenticated, limited(request.timeout), request.maxAnswerSize, nullptr,
                      request.bodyDevice};
    // Without a scope from the caller, the request is bound to the transport's own.
    co_return co_await perform(std::move(prepared), scope ? scope : &m_scope);
}

QCoro::Task<QJsonObject> HttpTransport::sendJson(HttpRequest request, RequestScope *scope)
{
    const QByteArray body = co_await sendForBody(std::move(request), scope);
    co_return jsonAnswer(body);
}

QCoro::Task<QByteArray> HttpTransport::sendForBody(HttpRequest request, RequestScope *scope)
{
    HttpResponse response = co_await send(std::move(request), scope);
    // This also catches a redirect status that came without a Location header, since perform()
    // returns it unfollowed.
    if (response.status < 200 || response.status >= 300)
        throw httpErrorOf(response);
    co_return std::move(response.body);
}

QJsonObject jsonAnswer(const QByteArray &body)
{
    // An empty or blank answer counts as an empty object, not as a parse error.
    if (body.trimmed().isEmpty())
        return QJsonObject();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // A valid document that is an array is refused too.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw MatrixError::parse(QStringLiteral("the answer is not a JSON object: %1").arg(error.errorString()));
    return document.object();
}

QCoro::Task<HttpResponse> HttpTransport::fetch(QUrl url, RequestScope *scope, qint64 maxAnswerSize)
{
    // The URL may point to any origin. Marking the request as authenticated does not send the
    // token there, because perform() compares origins first.
    Prepared prepared{m_network, m_homeserver, m_accessToken, "GET", std::move(url), std::nullopt, {}, true,
                      limited(std::chrono::seconds(60)), maxAnswerSize};
    co_return co_await perform(std::move(prepared), scope ? scope : &m_scope);
}

QCoro::Task<HttpResponse> HttpTransport::fetchInto(QUrl url, QIODevice *sink, RequestScope *scope)
{
    // Only a 2xx body goes into the sink; the body of an error answer comes back in the response.
    Prepared prepared{m_network, m_homeserver, m_accessToken, "GET", std::move(url), std::nullopt, {}, true,
                      limited(std::chrono::seconds(60)), maxStreamedAnswerSize, sink};
    co_return co_await perform(std::move(prepared), scope ? scope : &m_scope);
}

namespace {

bool isSuccess(const QNetworkReply *reply)
{
    // Without a status the attribute converts to 0, which counts as no success.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 200 && status < 300;
}

// Moves what has arrived of a 2xx answer into `sink`; a failed write ends
// the request.
void drainInto(QNetworkReply *reply, QIODevice *sink)
{
    // The body of a redirect or an error stays unread in the reply: it must not end up in the
    // sink, and perform() returns the error text from there.
    if (!isSuccess(reply))
        return;
    const QByteArray piece = reply->readAll();
    // A short write counts as a failure as well, since the rest of the piece would be lost.
    if (sink->write(piece) != piece.size()) {
        reply->setProperty("ostrelSinkFailed", true);
        reply->abort();
    }
}

} // namespace

// The scope pointer is used only before each suspension: a scope that dies
// cancels the reply first, which ends this coroutine with an exception.
QCoro::Task<HttpResponse> HttpTransport::perform(Prepared prepared, RequestScope *scope)
{
    // These change from hop to hop, while prepared keeps the original URL for the final error
    // message.
    QByteArray method = prepared.method;
    std::optional<QByteArray> body = prepared.body;
    QIODevice *bodyDevice = prepared.bodyDevice;
    QUrl url = prepared.url;
    for (int hop = 0; hop <= maxRedirects; ++hop) {
        QNetworkRequest request(url);
        // Redirects are followed by this loop rather than by Qt, so that each new target passes
        // the origin checks for the token and the body.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setTransferTimeout(static_cast<int>(prepared.timeout.count()));
        // Decided afresh for each hop: a redirect to another origin is followed without the token.
        if (prepared.authenticated && !prepared.accessToken.isEmpty() && isSameOrigin(url, prepared.homeserver))
            request.setRawHeader("Authorization", "Bearer " + prepared.accessToken.toUtf8());
        if (body || bodyDevice)
            request.setHeader(QNetworkRequest::ContentTypeHeader, prepared.contentType);
        QNetworkReply *reply = nullptr;
        if (bodyDevice) {
            // An earlier hop may have read the device to its end, so a redirect that repeats the
            // body, such as 307, needs it rewound. A device that cannot seek fails here, before
            // anything is sent.
            if (!bodyDevice->seek(0))
                throw MatrixError::storage(QStringLiteral("%1 %2: the body cannot be read again").arg(QString::fromLatin1(method), url.toString(QUrl::RemoveQuery)));
            request.setHeader(QNetworkRequest::ContentLengthHeader, bodyDevice->size());
            reply = prepared.network->sendCustomRequest(request, method, bodyDevice);
        } else {
            reply = body ? prepared.network->sendCustomRequest(request, method, *body) : prepared.network->sendCustomRequest(request, method);
        }
        // Tracked before the suspension, so that a scope ending in the meantime can cancel this
        // reply.
        scope->track(reply);
        limitAnswerSize(reply, prepared.maxAnswerSize);
        // Connected after the size check, which therefore sees the waiting bytes before they are
        // drained.
        if (QIODevice *sink = prepared.sink)
            QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, sink] { drainInto(reply, sink); });
        co_await reply;
        // The coroutine may resume from within a signal of this reply, so the reply is deleted
        // later, from the event loop.
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(reply, [](QNetworkReply *r) { r->deleteLater(); });
        // Cancellation and excess size come before the status, because an aborted reply can still
        // carry the status of headers that had arrived.
        if (RequestScope::wasCancelled(reply))
            throw MatrixError::cancelled();
        if (answerTooLarge(reply))
            throw MatrixError::protocol(QStringLiteral("%1 %2: the answer is larger than %3 bytes")
                                            .arg(QString::fromLatin1(method), url.toString(QUrl::RemoveQuery))
                                            .arg(prepared.maxAnswerSize));
        // Qt reports an error for a 404 too, so it is the missing status that shows that no HTTP
        // answer came.
        const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!statusAttribute.isValid())
            throw MatrixError::unreachable(url, faultOf(reply->error()), QStringLiteral("%1 %2: %3")
                                             .arg(QString::fromLatin1(method), url.toString(QUrl::RemoveQuery),
                                                  reply->errorString()));
        const int status = statusAttribute.toInt();
        if (isRedirect(status) && reply->hasRawHeader("Location")) {
            // Location may be relative: "c" seen from "/a/b" leads to "/a/c".
            const QUrl next = url.resolved(QUrl::fromEncoded(reply->rawHeader("Location")));
            // Only 303 changes the method here; 301 and 302 repeat it along with the body. With
            // the body dropped, a 303 may lead to another origin.
            if (status == 303) {
                method = "GET";
                body.reset();
                bodyDevice = nullptr;
            }
            // A body may hold a password: it goes to the origin it was meant for only.
            if ((body || bodyDevice) && !isSameOrigin(next, url))
                throw MatrixError::protocol(QStringLiteral("%1 %2: refused to send the request body on to another origin")
                                                .arg(QString::fromLatin1(method), url.toString(QUrl::RemoveQuery)));
            url = next;
            continue;
        }
        if (prepared.sink && isSuccess(reply)) {
            // Takes whatever arrived after the last readyRead.
            drainInto(reply, prepared.sink);
            if (reply->property("ostrelSinkFailed").toBool())
                throw MatrixError::protocol(QStringLiteral("%1 %2: the answer could not be written: %3")
                                                .arg(QString::fromLatin1(method), url.toString(QUrl::RemoveQuery), prepared.sink->errorString()));
            // The body is left empty because the sink has it.
            co_return HttpResponse{status, QByteArray(), reply->header(QNetworkRequest::ContentTypeHeader).toByteArray()};
        }
        co_return HttpResponse{status, reply->readAll(), reply->header(QNetworkRequest::ContentTypeHeader).toByteArray()};
    }
    // Reached when the last request allowed was answered with yet another redirect.
    throw MatrixError::transport(QStringLiteral("too many redirects from %1").arg(prepared.url.toString(QUrl::RemoveQuery)));
}

MatrixError httpErrorOf(const HttpResponse &response)
{
    // A body that is not JSON gives an empty object, so the lookups below fall back to their
    // defaults instead of failing.
    const QJsonObject body = QJsonDocument::fromJson(response.body).object();
    std::optional<std::chrono::milliseconds> retryAfter;
    // Without the field there is no delay at all, which differs from a delay of 0.
    if (body.contains(QLatin1String("retry_after_ms")))
        retryAfter = std::chrono::milliseconds(body.value(QLatin1String("retry_after_ms")).toInteger());
    QString message = body.value(QLatin1String("error")).toString();
    // The raw text is used only when there was no JSON to read: a 502 with an HTML page gives its
    // first 200 bytes as the message, while a JSON error without "error" keeps an empty one.
    if (message.isEmpty() && body.isEmpty())
        message = QString::fromUtf8(response.body.left(200));
    return MatrixError::http(response.status, body.value(QLatin1String("errcode")).toString(), message, retryAfter,
                             body.value(QLatin1String("soft_logout")).toBool());
}

} // namespace ostrel::matrix
