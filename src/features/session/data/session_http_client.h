#pragma once

#include "features/session/data/session_network_config.h"
#include "matrix/transport/request_scope.h"

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace ostrel::session {

struct SessionHttpResponse
{
    int status = 0;
    QByteArray body;
};

// The HTTPS side of one Session API object: JSON POSTs with a time limit,
// verified against the configured certificate authorities (the system's when
// none are configured). close(), and the destructor, abort the requests in
// flight; each then fails with SessionError (Cancelled), and its coroutine
// must return without touching its owner.
class SessionHttpClient
{
public:
    explicit SessionHttpClient(const SessionNetworkConfig &config);
    ~SessionHttpClient();
    SessionHttpClient(const SessionHttpClient &) = delete;
    SessionHttpClient &operator=(const SessionHttpClient &) = delete;

    // Any status counts as an answer. Throws SessionError (Network) when
    // there is none: no connection, a refused certificate, the time limit.
    QCoro::Task<SessionHttpResponse> postJson(QUrl url, QByteArray body, std::chrono::milliseconds limit);
    void close();

private:
    std::shared_ptr<QNetworkAccessManager> m_network;
    // The configured authorities; nullopt: the system's.
    std::optional<QList<QSslCertificate>> m_trusted;
    QString m_caBundlePath;
    bool m_closed = false;
    matrix::RequestScope m_scope;
};

} // namespace ostrel::session
