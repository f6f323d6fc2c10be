#include "matrix/e2ee/keys_requests.h"

#include <QDateTime>

#include <atomic>

namespace ostrel::matrix::e2ee::keys_requests {

namespace {

// Unique per access token: the time and a counter of this process.
QString newTransactionId()
{
    static std::atomic<quint64> counter{0};
    return QStringLiteral("ostrel.td.%1.%2").arg(QDateTime::currentMSecsSinceEpoch()).arg(++counter);
}

QCoro::Task<QJsonObject> postKeys(HttpTransport &transport, QStringView endpoint, QJsonObject body)
{
    HttpRequest request = HttpRequest::post(ApiPath::clientV3().lit(u"keys").lit(endpoint), body);
    co_return co_await transport.sendJson(std::move(request));
}

} // namespace

QCoro::Task<QJsonObject> upload(HttpTransport &transport, QJsonObject body)
{
    return postKeys(transport, u"upload", std::move(body));
}

QCoro::Task<QJsonObject> query(HttpTransport &transport, QJsonObject body)
{
    return postKeys(transport, u"query", std::move(body));
}

QCoro::Task<QJsonObject> claim(HttpTransport &transport, QJsonObject body)
{
    return postKeys(transport, u"claim", std::move(body));
}

QCoro::Task<void> sendToDevice(HttpTransport &transport, ToDeviceMessages messages)
{
    if (messages.isEmpty())
        co_return;
    const ApiPath path = ApiPath::clientV3().lit(u"sendToDevice").arg(messages.eventType).arg(newTransactionId());
    HttpRequest request = HttpRequest::put(path, messages.body());
    co_await transport.sendJson(std::move(request));
}

} // namespace ostrel::matrix::e2ee::keys_requests
