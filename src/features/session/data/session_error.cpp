/*
 * Stores the message as UTF-8 in the base class, for message() to decode.
 */
#include "features/session/data/session_error.h"

namespace ostrel::session {

SessionError::SessionError(Kind kind, const QString &message)
    : std::runtime_error(message.toStdString()), m_kind(kind)
{
}

} // namespace ostrel::session
