#include "features/updates/data/update_http_client.h"

#include "features/updates/domain/update_error.h"

#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

#include <QCoro/QCoroNetworkReply>

#include <optional>

namespace ostrel {

namespace {

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

QString bytes(qint64 count)
{
    return QLocale::c().formattedDataSize(count, 1, QLocale::DataSizeTraditionalFormat);
}

// Takes a 200 answer's body from the reply as it arrives, within the
// transfer's limit and the announced length. A failure is kept and the
// reply aborted on the next turn of the event loop, never inside its own
// signal.
class BodyReader
{
public:
    BodyReader(QNetworkReply *reply, const UpdateTransfer &transfer)
        : m_reply(reply)
        , m_transfer(transfer)
        , m_connection(QObject::connect(reply, &QNetworkReply::readyRead, reply, [this] { read(); }))
    {
    }
    ~BodyReader() { QObject::disconnect(m_connection); }
    BodyReader(const BodyReader &) = delete;
    BodyReader &operator=(const BodyReader &) = delete;

    const std::optional<QString> &failure() const { return m_failure; }
    qint64 received() const { return m_received; }

    // After the reply finished with a 200 answer.
    void finish()
    {
        read();
        if (!m_failure && m_announced >= 0 && m_received < m_announced)
            m_failure = QStringLiteral("the transfer ended early (%1 of %2)").arg(bytes(m_received), bytes(m_announced));
    }

private:
    void read()
    {
        if (!start() || m_failure) {
            m_reply->readAll(); // a redirect's or an error's body, or after a failure: dropped
            return;
        }
        const QByteArray piece = m_reply->readAll();
        if (piece.isEmpty())
            return;
        m_received += piece.size();
        if (m_received > m_transfer.limit)
            return fail(QStringLiteral("the answer is larger than %1").arg(bytes(m_transfer.limit)));
        if (m_announced >= 0 && m_received > m_announced)
            return fail(QStringLiteral("the server sent more than the %1 it announced").arg(bytes(m_announced)));
        if (!m_transfer.write(piece))
            return fail(QStringLiteral("the download could not be written to disk"));
        if (m_transfer.progress)
            m_transfer.progress(m_received, m_announced);
    }

    // Whether the answer is a 200 whose body is taken.
    bool start()
    {
        if (m_started)
            return m_taken;
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            return false;
        m_started = true;
        m_taken = status.toInt() == 200;
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        m_announced = length.isValid() ? length.toLongLong() : -1;
        if (m_taken && m_announced > m_transfer.limit)
            fail(QStringLiteral("the server announced %1, more than the %2 allowed").arg(bytes(m_announced), bytes(m_transfer.limit)));
        return m_taken;
    }

    void fail(const QString &reason)
    {
        m_failure = reason;
        QMetaObject::invokeMethod(m_reply, &QNetworkReply::abort, Qt::QueuedConnection);
    }

    QNetworkReply *m_reply;
    const UpdateTransfer &m_transfer;
    QMetaObject::Connection m_connection;
    bool m_started = false;
    bool m_taken = false;
    qint64 m_announced = -1;
    qint64 m_received = 0;
    std::optional<QString> m_failure;
};

QNetworkRequest requestFor(const QUrl &url, const UpdateConfig &config, std::chrono::milliseconds stallTimeout)
{
    QNetworkRequest request(url);
    // Each hop is checked here: a redirect must stay on the server over https.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(int(stallTimeout.count()));
    // The body is counted and signed as sent.
    request.setRawHeader("Accept-Encoding", "identity");
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!config.trustedAuthorities.isEmpty())
        tls.setCaCertificates(config.trustedAuthorities);
    request.setSslConfiguration(tls);
    return request;
}

} // namespace

UpdateHttpClient::UpdateHttpClient(UpdateConfig config)
    : m_config(std::move(config)), m_network(std::make_shared<QNetworkAccessManager>())
{
}

UpdateHttpClient::~UpdateHttpClient() = default;

QCoro::Task<qint64> UpdateHttpClient::get(QUrl url, UpdateTransfer transfer)
{
    // The manager outlives this transfer even when the client goes first.
    const std::shared_ptr<QNetworkAccessManager> network = m_network;
    const UpdateConfig config = m_config;
    for (int hop = 0; hop <= maxRedirects; ++hop) {
        if (!config.isOnServer(url))
            throw UpdateError(url.toDisplayString() + QStringLiteral(" is not an https address on the update server"));
        QNetworkReply *reply = network->get(requestFor(url, config, transfer.stallTimeout));
        std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(reply, [](QNetworkReply *r) { r->deleteLater(); });
        BodyReader body(reply, transfer);
        co_await reply;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (isRedirect(status)) {
            url = url.resolved(QUrl::fromEncoded(reply->rawHeader("Location")));
            continue;
        }
        // A connection closed early is told by the length it fell short of.
        if (status == 200 && (reply->error() == QNetworkReply::NoError || reply->error() == QNetworkReply::RemoteHostClosedError))
            body.finish();
        if (body.failure())
            throw UpdateError(*body.failure());
        if (status != 0 && status != 200)
            throw UpdateError(QStringLiteral("HTTP %1").arg(status));
        // Nothing here aborts a transfer but a failure of its body: the
        // cancellation is the stall time-out's.
        if (reply->error() == QNetworkReply::OperationCanceledError)
            throw UpdateError(QStringLiteral("the update server sent nothing for %1 s").arg(transfer.stallTimeout.count() / 1000.0));
        if (reply->error() != QNetworkReply::NoError)
            throw UpdateError(reply->errorString());
        co_return body.received();
    }
    throw UpdateError(QStringLiteral("too many redirects"));
}

QCoro::Task<QByteArray> UpdateHttpClient::getAll(QUrl url, qint64 limit, std::chrono::milliseconds stallTimeout)
{
    QByteArray body;
    UpdateTransfer transfer;
    transfer.limit = limit;
    transfer.stallTimeout = stallTimeout;
    transfer.write = [&body](const QByteArray &piece) {
        body.append(piece);
        return true;
    };
    co_await get(std::move(url), std::move(transfer));
    co_return body;
}

} // namespace ostrel
