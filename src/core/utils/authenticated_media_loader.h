#pragma once

#include "core/utils/media_credentials.h"
#include "core/utils/media_disk_cache.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSet>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <functional>
#include <stdexcept>

namespace ostrel {

class MediaLoadError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Downloads media over http(s) for the views. The "Authorization: Bearer"
// header goes only to the origin of a signed-in account's homeserver, with
// that account's token. Redirects are followed here, up to five: the header
// stays while they keep to the same origin and is dropped for good once one
// leaves it. Lives on the GUI thread; other threads call `request`.
class AuthenticatedMediaLoader : public QObject
{
    Q_OBJECT

public:
    using CredentialsSource = std::function<MediaCredentials()>;

    AuthenticatedMediaLoader(CredentialsSource credentials, MediaDiskCache cache, QObject *parent = nullptr);

    const MediaDiskCache &cache() const { return m_cache; }

    // The body of `url` after redirects. Throws MediaLoadError.
    QCoro::Task<QByteArray> download(QUrl url);

    // Downloads `url` unless it is already under way, stores it in the cache
    // and then emits `finished`. Safe to invoke queued from any thread.
    Q_INVOKABLE void request(const QUrl &url);

Q_SIGNALS:
    // `error` is empty on success.
    void finished(const QUrl &url, const QByteArray &data, const QString &error);

private:
    QCoro::Task<> fetchAndStore(QUrl url);

    CredentialsSource m_credentials;
    MediaDiskCache m_cache;
    QNetworkAccessManager m_network;
    QSet<QUrl> m_inFlight;
};

} // namespace ostrel
