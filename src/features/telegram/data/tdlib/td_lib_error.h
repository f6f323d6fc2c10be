#pragma once

#include <QJsonObject>
#include <QString>

#include <chrono>
#include <stdexcept>

namespace ostrel {

// An "error" answer of TDLib: its "code" (0 when it has none) and "message"
// ("Unknown TDLib error" when it has none). Its text reads
// "TdLibError(" code "): " message.
class TdLibError : public std::runtime_error
{
public:
    TdLibError(int code, const QString &message);
    static TdLibError fromAnswer(const QJsonObject &answer);

    int code() const { return m_code; }
    const QString &message() const { return m_message; }

private:
    int m_code;
    QString m_message;
};

// No answer came within the request's time: "TDLib request timed out: " and
// the request's "@type".
class TdLibTimeout : public std::runtime_error
{
public:
    TdLibTimeout(const QString &requestType, std::chrono::milliseconds duration);

    std::chrono::milliseconds duration() const { return m_duration; }

private:
    std::chrono::milliseconds m_duration;
};

// A request to a client that is not running, or that was destroyed while
// the request was pending.
class TdLibStateError : public std::logic_error
{
public:
    using std::logic_error::logic_error;
};

} // namespace ostrel
