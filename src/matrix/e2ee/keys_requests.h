#pragma once

#include "matrix/e2ee/to_device_messages.h"
#include "matrix/transport/http_transport.h"

#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

// The client-server requests of end-to-end encryption. Bodies and answers are
// those CryptoMachine builds and reads.
namespace ostrel::matrix::e2ee::keys_requests {

QCoro::Task<QJsonObject> upload(HttpTransport &transport, QJsonObject body);
QCoro::Task<QJsonObject> query(HttpTransport &transport, QJsonObject body);
QCoro::Task<QJsonObject> claim(HttpTransport &transport, QJsonObject body);
// PUT /sendToDevice/{type}/{txnId} under a new transaction id; nothing is
// sent for no messages.
QCoro::Task<void> sendToDevice(HttpTransport &transport, ToDeviceMessages messages);

} // namespace ostrel::matrix::e2ee::keys_requests
