#pragma once

#include "features/updates/data/update_config.h"

#include <QByteArray>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace ostrel {

// How one GET takes its answer's body.
struct UpdateTransfer
{
    // The most bytes of body accepted; more ends the transfer.
    qint64 limit = 0;
    // How long the transfer may go without receiving anything.
    std::chrono::milliseconds stallTimeout{0};
    // Takes each piece of the body in order; false when it cannot (the
    // transfer then fails).
    std::function<bool(const QByteArray &piece)> write;
    // The bytes received so far and the announced total (-1 when none);
    // called after each piece. May be empty.
    std::function<void(qint64 received, qint64 total)> progress;
};

// GETs from the update server over verified HTTPS. Every address, those a
// redirect leads to included, must be https on the update server itself;
// redirects are followed up to five times. Only a 200 answer's body reaches
// the transfer, and only while it stays within the limit and within the
// length the server announced.
class UpdateHttpClient
{
public:
    static constexpr int maxRedirects = 5;

    explicit UpdateHttpClient(UpdateConfig config);
    ~UpdateHttpClient();
    UpdateHttpClient(const UpdateHttpClient &) = delete;
    UpdateHttpClient &operator=(const UpdateHttpClient &) = delete;

    const UpdateConfig &config() const { return m_config; }

    // The number of bytes received. Throws UpdateError: an address off the
    // server, no answer, a refused certificate, a status other than 200
    // ("HTTP 404"), a body over the limit, cut short or longer than announced.
    QCoro::Task<qint64> get(QUrl url, UpdateTransfer transfer);

    // The whole body of a small answer, as get() fetches it.
    QCoro::Task<QByteArray> getAll(QUrl url, qint64 limit, std::chrono::milliseconds stallTimeout);

private:
    UpdateConfig m_config;
    std::shared_ptr<QNetworkAccessManager> m_network;
};

} // namespace ostrel
