#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QHostInfo>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <optional>

namespace ostrel {

// A page fetched for its preview.
struct FetchedPage
{
    QUrl url;          // after redirects
    QByteArray contentType;
    QByteArray body;
};

// Fetches pages named in messages, which anybody can write, without letting
// them reach what only this machine can reach. Only http and https; the host
// is resolved first and the fetch refused when any of its addresses is not
// public; the connection goes to an address checked (no second lookup), with
// TLS verified against the link's host; no cookies, credentials, proxy or
// compression; the body capped at `maxBytes` and the whole fetch at
// `timeoutMs`; every redirect checked the same way, at most `maxRedirects`.
// Failures throw std::runtime_error with the reason.
class SafePageFetcher
{
public:
    static constexpr qint64 maxBytes = 2 * 1024 * 1024;
    static constexpr int timeoutMs = 10000;
    static constexpr int maxRedirects = 5;

    struct Options
    {
        qint64 maxBytes = SafePageFetcher::maxBytes;
        int timeoutMs = SafePageFetcher::timeoutMs;
        // Tests only: one host name whose loopback addresses are allowed.
        QString loopbackTestHost;
    };

    SafePageFetcher() = default;
    explicit SafePageFetcher(Options options) : m_options(std::move(options)) {}

    QCoro::Task<FetchedPage> fetch(QUrl url) const;

private:
    // The addresses of the link's host, all checked.
    QCoro::Task<QList<QHostAddress>> checkedAddresses(QUrl url) const;

    Options m_options;
};

// Relays one QHostInfo answer to a coroutine.
class HostLookup : public QObject
{
    Q_OBJECT

public:
    void finish(const QHostInfo &info)
    {
        m_info = info;
        Q_EMIT finished();
    }
    const QHostInfo &info() const { return m_info; }

Q_SIGNALS:
    void finished();

private:
    QHostInfo m_info;
};

} // namespace ostrel
