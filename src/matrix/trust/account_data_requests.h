#pragma once

#include "matrix/transport/http_transport.h"

#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

// The user's global account data, read from the server itself (not from what
// sync has brought so far): set-up decisions must see what is there now.
namespace ostrel::matrix::trust::account_data_requests {

// Nothing when the server holds no such account data.
QCoro::Task<std::optional<QJsonObject>> fetch(HttpTransport &transport, QString userId, QString type);

} // namespace ostrel::matrix::trust::account_data_requests
