#include "core/utils/authenticated_media_loader.h"

#include "core/utils/logger.h"
#include "matrix/transport/http_transport.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QScopeGuard>

#include <QCoro/QCoroNetworkReply>


namespace ostrel {
namespace {

constexpr int maxRedirects = 5;
constexpr int transferTimeoutMs = 30000;
// Pictures for the views; a larger answer is cut off as soon as it shows.
constexpr qint64 maxPictureSize = 32 * 1024 * 1024;

const Logger logger(QStringLiteral("AuthenticatedMediaLoader"));

bool isHttp(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

QNetworkRequest requestFor(const QUrl &url, const std::optional<QString> &token)
{
    QNetworkRequest request(url);
    // Every hop is checked here, so that the token never follows a redirect
    // to another origin.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(transferTimeoutMs);
    if (token)
        request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    return request;
}

} // namespace

AuthenticatedMediaLoader::AuthenticatedMediaLoader(CredentialsSource credentials, MediaDiskCache cache, QObject *parent)
    : QObject(parent)
    , m_credentials(std::move(credentials))
    , m_cache(std::move(cache))
{
}

QCoro::Task<QByteArray> AuthenticatedMediaLoader::download(QUrl url)
{
    std::optional<QString> token = m_credentials().accessTokenFor(url);
    for (int hop = 0; hop <= maxRedirects; ++hop) {
        if (!isHttp(url))
            throw MediaLoadError("Not an http(s) address: " + url.toDisplayString().toStdString());
        QPointer<QNetworkReply> reply = m_network.get(requestFor(url, token));
        matrix::limitAnswerSize(reply, maxPictureSize);
        co_await reply.data();
        // Resumed inside the reply's finished signal: it must outlive the
        // emission.
        const auto release = qScopeGuard([reply] {
            if (reply)
                reply->deleteLater();
        });
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (isRedirect(status)) {
            const QUrl next = url.resolved(QUrl::fromEncoded(reply->rawHeader("Location")));
            if (!isSameOrigin(next, url))
                token.reset();
            url = next;
            continue;
        }
        if (matrix::answerTooLarge(reply))
            throw MediaLoadError("Larger than " + std::to_string(maxPictureSize) + " bytes");
        if (reply->error() != QNetworkReply::NoError)
            throw MediaLoadError(reply->errorString().toStdString());
        co_return reply->readAll();
    }
    throw MediaLoadError("Too many redirects");
}

void AuthenticatedMediaLoader::request(const QUrl &url)
{
    if (m_inFlight.contains(url))
        return;
    m_inFlight.insert(url);
    fetchAndStore(url);
}

QCoro::Task<> AuthenticatedMediaLoader::fetchAndStore(QUrl url)
{
    const QPointer<AuthenticatedMediaLoader> self(this);
    QByteArray data;
    QString error;
    try {
        data = co_await download(url);
        if (!self)
            co_return;
        if (!m_cache.write(url, data))
            logger.warning(QStringLiteral("Could not cache ") + url.toDisplayString());
    } catch (const MediaLoadError &e) {
        if (!self)
            co_return;
        error = QString::fromStdString(e.what());
        logger.warning(QStringLiteral("Failed to load ") + url.toDisplayString(), error);
    }
    m_inFlight.remove(url);
    Q_EMIT finished(url, data, error);
}

} // namespace ostrel
