/*
 * Reads one account data item with a single GET and sorts the answer by status: absent, failed, or
 * a body to parse as a JSON object.
 */
#include "matrix/trust/account_data_requests.h"

namespace ostrel::matrix::trust::account_data_requests {

QCoro::Task<std::optional<QJsonObject>> fetch(HttpTransport &transport, QString userId, QString type)
{
    HttpRequest request = HttpRequest::get(ApiPath::clientV3().lit(u"user").arg(userId).lit(u"account_data").arg(type));
    const HttpResponse answer = co_await transport.send(std::move(request));
    // Comes before the 2xx check, which would otherwise turn an absent item into an error.
    if (answer.status == 404)
        co_return std::nullopt;
    if (answer.status < 200 || answer.status >= 300)
        throw httpErrorOf(answer);
    co_return jsonAnswer(answer.body);
}

} // namespace ostrel::matrix::trust::account_data_requests
