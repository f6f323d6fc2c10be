/*
 * Fetches one page by resolving its host, checking the addresses and connecting to them by number,
 * one hop at a time. The loop in fetch owns the redirects and the deadline: each hop gets fresh
 * addresses from checkedAddresses, which askOnce tries in order until one does not refuse the
 * connection. A ReplyGuard lives beside each reply and ends it early when it is too large or too
 * late. Failures leave through refuse as exceptions, except a refused connection, which is
 * returned so that the next address gets its turn.
 */
#include "features/link_preview/data/safe_page_fetcher.h"

#include "core/utils/signal_wait.h"
#include "features/link_preview/data/public_address.h"

#include <QDeadlineTimer>
#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <stdexcept>

namespace ostrel {

namespace {

[[noreturn]] void refuse(const QString &reason)
{
    throw std::runtime_error(reason.toStdString());
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// One answer, without following anything.
struct Answer
{
    // Stays 0 when no HTTP answer came at all.
    int status = 0;
    QUrl location;
    QByteArray contentType;
    QByteArray body;
    bool refused = false; // the connection could not be made
};

QNetworkRequest requestFor(const QUrl &url, const QHostAddress &address, int timeoutMs)
{
    QUrl target = url;
    // The URL names the checked address, so the network stack has no host name to look up again.
    // The real name goes into the TLS check and the Host header below.
    target.setHost(address.toString());
    QNetworkRequest request(target);
    request.setPeerVerifyName(url.host());
    // The port appears only when the link gives one: "example.org" or "example.org:8080".
    const QString authority = url.port() < 0 ? url.host(QUrl::FullyEncoded) : url.host(QUrl::FullyEncoded) + QLatin1Char(':') + QString::number(url.port());
    request.setRawHeader("Host", authority.toUtf8());
    request.setRawHeader("Accept", "text/html,application/xhtml+xml");
    // Setting this header also turns off Qt's own decompression, so a small compressed body cannot
    // grow past the byte cap.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setRawHeader("User-Agent", "Mozilla/5.0 (compatible; Ostrel link preview)");
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Zero would switch the transfer timeout off, hence the floor of 1.
    request.setTransferTimeout(std::max(1, timeoutMs));
    return request;
}

// Watches a reply: aborts it past the byte cap or the deadline and says why.
class ReplyGuard
{
public:
    ReplyGuard(QNetworkReply *reply, qint64 maxBytes, int remainingMs)
    {
        // A declared length over the cap ends the reply before its body is read. The header may be
        // missing or wrong, so the arriving bytes are counted too.
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this, reply, maxBytes] {
            if (reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > maxBytes)
                stop(reply, QStringLiteral("the page is larger than %1 bytes").arg(maxBytes));
        });
        QObject::connect(reply, &QNetworkReply::readyRead, reply, [this, reply, maxBytes] {
            // Nothing reads the reply until it has finished, so the bytes available are the whole
            // body so far. A body of exactly maxBytes passes.
            if (reply->bytesAvailable() > maxBytes)
                stop(reply, QStringLiteral("the page is larger than %1 bytes").arg(maxBytes));
        });
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, reply,
                         [this, reply] { stop(reply, QStringLiteral("the page did not arrive in time")); });
        m_timer.start(std::max(1, remainingMs));
    }

    const QString &reason() const { return m_reason; }

private:
    void stop(QNetworkReply *reply, const QString &reason)
    {
        // The first reason wins. It is set before abort, which makes the reply emit finished and
        // so lets askOnce go on to read it.
        if (m_reason.isEmpty())
            m_reason = reason;
        reply->abort();
    }

    QTimer m_timer;
    QString m_reason;
};

QCoro::Task<Answer> askOnce(QUrl url, QHostAddress address, qint64 maxBytes, int remainingMs)
{
    QNetworkAccessManager network;
    network.setProxy(QNetworkProxy::NoProxy);
    network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    const QNetworkRequest request = requestFor(url, address, remainingMs);
    // Declared after the manager, so the reply is destroyed first; the manager is its parent and
    // would otherwise delete it a second time.
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    ReplyGuard guard(reply.get(), maxBytes, remainingMs);
    // A reply that has already finished will not emit the signal again, and waiting for it would
    // hang.
    if (!reply->isFinished())
        co_await signalEmitted(reply.get(), &QNetworkReply::finished);
    // Checked before the reply's own error, which after an abort would only say that the operation
    // was cancelled.
    if (!guard.reason().isEmpty())
        refuse(guard.reason());
    Answer answer;
    const QNetworkReply::NetworkError error = reply->error();
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Only a refused connection is worth another address; other failures without a status end the
    // fetch. An HTTP error such as 404 has a status and is left to fetch to judge.
    if (answer.status == 0) {
        answer.refused = error == QNetworkReply::ConnectionRefusedError;
        if (!answer.refused)
            refuse(reply->errorString());
        co_return answer;
    }
    answer.location = reply->header(QNetworkRequest::LocationHeader).toUrl();
    answer.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    answer.body = reply->readAll();
    co_return answer;
}

} // namespace

QCoro::Task<QList<QHostAddress>> SafePageFetcher::checkedAddresses(QUrl url) const
{
    const QString host = url.host();
    const bool loopbackAllowed = !m_options.loopbackTestHost.isEmpty() && host == m_options.loopbackTestHost;
    QList<QHostAddress> addresses;
    // A host written as an address needs no lookup but still passes the check below.
    if (QHostAddress literal; literal.setAddress(host)) {
        addresses.append(literal);
    } else {
        // Lives in the coroutine's frame, because the lookup delivers its answer to it while this
        // coroutine is suspended.
        HostLookup relay;
        QHostInfo::lookupHost(host, &relay, &HostLookup::finish);
        const bool resolved = co_await signalEmitted(&relay, &HostLookup::finished, std::chrono::milliseconds(m_options.timeoutMs));
        if (!resolved)
            refuse(QStringLiteral("%1 could not be resolved in time").arg(host));
        addresses = relay.info().addresses();
    }
    if (addresses.isEmpty())
        refuse(QStringLiteral("%1 has no address").arg(host));
    for (const QHostAddress &address : std::as_const(addresses)) {
        if (!isPublicAddress(address) && !(loopbackAllowed && address.isLoopback()))
            refuse(QStringLiteral("%1 is not a public address").arg(host));
    }
    co_return addresses;
}

QCoro::Task<FetchedPage> SafePageFetcher::fetch(QUrl url) const
{
    // Copied into the coroutine's frame, so the fetcher it was called on may be gone once the
    // first wait begins.
    const Options options = m_options;
    const SafePageFetcher checker(options);
    const QDeadlineTimer deadline(options.timeoutMs);
    // With maxRedirects at 5, up to six pages are asked for; a redirect from the sixth is refused.
    for (int redirects = 0;; ++redirects) {
        if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
            refuse(QStringLiteral("only http and https links are previewed"));
        if (!url.userInfo().isEmpty())
            refuse(QStringLiteral("links with credentials are not previewed"));
        const QList<QHostAddress> addresses = co_await checker.checkedAddresses(url);
        std::optional<Answer> answer;
        for (const QHostAddress &address : addresses) {
            // The time left is shared by all addresses and hops, so each attempt gets less than
            // the one before.
            const int remaining = int(deadline.remainingTime());
            if (remaining <= 0)
                refuse(QStringLiteral("the page did not arrive in time"));
            Answer tried = co_await askOnce(url, address, options.maxBytes, remaining);
            if (!tried.refused) {
                answer = std::move(tried);
                break;
            }
        }
        if (!answer)
            refuse(QStringLiteral("%1 refused the connection").arg(url.host()));
        // A redirect status without a valid location falls through and is refused below as an
        // unexpected status.
        if (isRedirect(answer->status) && answer->location.isValid()) {
            if (redirects == maxRedirects)
                refuse(QStringLiteral("more than %1 redirects").arg(maxRedirects));
            url = url.resolved(answer->location);
            continue;
        }
        if (answer->status < 200 || answer->status > 299)
            refuse(QStringLiteral("the server answered %1").arg(answer->status));
        co_return FetchedPage{url, answer->contentType, answer->body};
    }
}

} // namespace ostrel
