#pragma once

#include <QString>

#include <stdexcept>

namespace ostrel::session {

// A failure of the Session protocol layer. `kind()` names what failed,
// `message()` says why in words fit for a log line.
class SessionError : public std::runtime_error
{
public:
    enum class Kind {
        InvalidArgument, // a phrase, Session ID, key or envelope that cannot be used
        Format,          // text that is not what it claims to be (hexadecimal, JSON)
        Authentication,  // an envelope that does not verify
        Network,         // no answer, a refused certificate, a time limit passed
        Protocol,        // an answer that breaks the service-node protocol
        Cancelled,       // the owner closed its HTTP client while the request ran
    };

    SessionError(Kind kind, const QString &message);

    Kind kind() const { return m_kind; }
    QString message() const { return QString::fromUtf8(what()); }

private:
    Kind m_kind;
};

} // namespace ostrel::session
