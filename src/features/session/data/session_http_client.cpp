#include "features/session/data/session_http_client.h"

#include "features/session/data/session_error.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

#include <QCoro/QCoroNetworkReply>

namespace ostrel::session {

namespace {

constexpr const char *timedOutProperty = "ostrel.session.timedOut";

// Deleted by the event loop: a reply's abort resumes its awaiters at once,
// and the last of them may end the client while the reply is still inside
// its own signal, which deleting the manager (the reply's parent) there
// and then would free under it. Past the event loop's end it goes at once.
std::shared_ptr<QNetworkAccessManager> newNetworkAccess()
{
    return std::shared_ptr<QNetworkAccessManager>(new QNetworkAccessManager, [](QNetworkAccessManager *network) {
        if (QCoreApplication::instance() && !QCoreApplication::closingDown())
            network->deleteLater();
        else
            delete network;
    });
}

} // namespace

SessionHttpClient::SessionHttpClient(const SessionNetworkConfig &config)
    : m_network(newNetworkAccess()), m_caBundlePath(config.caBundlePath)
{
    if (!m_caBundlePath.isEmpty())
        m_trusted = QSslCertificate::fromPath(m_caBundlePath, QSsl::Pem);
}

SessionHttpClient::~SessionHttpClient() = default;

void SessionHttpClient::close()
{
    m_closed = true;
    m_scope.cancelAll();
}

QCoro::Task<SessionHttpResponse> SessionHttpClient::postJson(QUrl url, QByteArray body, std::chrono::milliseconds limit)
{
    if (m_closed)
        throw SessionError(SessionError::Kind::Cancelled, QStringLiteral("The HTTP client is closed"));
    // A bundle that cannot be read trusts nobody rather than everybody.
    if (m_trusted && m_trusted->isEmpty())
        throw SessionError(SessionError::Kind::Network,
                           QStringLiteral("No certificate authorities could be read from ") + m_caBundlePath);

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (m_trusted)
        tls.setCaCertificates(*m_trusted);
    request.setSslConfiguration(tls);

    const std::shared_ptr<QNetworkAccessManager> network = m_network;
    QNetworkReply *reply = network->post(request, body);
    m_scope.track(reply);
    QTimer::singleShot(limit, reply, [reply] {
        reply->setProperty(timedOutProperty, true);
        reply->abort();
    });
    co_await reply;
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(reply, [](QNetworkReply *r) { r->deleteLater(); });
    if (matrix::RequestScope::wasCancelled(reply))
        throw SessionError(SessionError::Kind::Cancelled, QStringLiteral("The request was cancelled"));
    if (reply->property(timedOutProperty).toBool())
        throw SessionError(SessionError::Kind::Network,
                           QStringLiteral("No answer from %1 within %2 ms").arg(url.toString()).arg(limit.count()));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw SessionError(SessionError::Kind::Network, url.toString() + QStringLiteral(": ") + reply->errorString());
    co_return SessionHttpResponse{status.toInt(), reply->readAll()};
}

} // namespace ostrel::session
