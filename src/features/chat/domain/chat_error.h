#pragma once

#include <QString>

#include <stdexcept>

namespace ostrel {

// A conversation operation that could not be done, with the reason for the
// user: the room is not known to the account or has no backend, the
// operation is not offered, what it needs is missing, or a send failed after
// its message was shown (the message stays, marked failed, and can be sent
// again), or the message is over the server's size limit (nothing was
// sent; the text stays with the user).
class ChatError : public std::runtime_error
{
public:
    enum class Kind { UnknownRoom, Unsupported, NotFound, SendFailed, TooLarge };

    ChatError(Kind kind, const QString &message) : std::runtime_error(message.toStdString()), m_kind(kind) {}

    static ChatError unknownRoom(const QString &roomId) { return {Kind::UnknownRoom, QStringLiteral("Unknown room ") + roomId}; }

    Kind kind() const { return m_kind; }
    QString message() const { return QString::fromStdString(what()); }

private:
    Kind m_kind;
};

} // namespace ostrel
