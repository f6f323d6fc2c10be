/*
 * Checks the text form of an ID and takes the public key out of it; one helper finds the first
 * problem, which isValid() reduces to a bool and x25519PublicKey() puts into its exception.
 */
#include "features/session/data/session_id.h"

#include "features/session/data/session_error.h"
#include "features/session/data/session_keypair.h"

namespace ostrel::session {

namespace {

// An empty result means the ID is valid.
QString problemOf(QStringView id)
{
    if (id.size() != SessionId::length)
        return QStringLiteral("it has %1 characters, not 66").arg(id.size());
    if (!id.startsWith(u"05"))
        return QStringLiteral("it does not begin with \"05\"");
    for (const QChar c : id) {
        if (!(c >= u'0' && c <= u'9') && !(c >= u'a' && c <= u'f') && !(c >= u'A' && c <= u'F'))
            return QStringLiteral("it holds a character that is not hexadecimal");
    }
    return {};
}

} // namespace

bool SessionId::isValid(QStringView id)
{
    return problemOf(id).isEmpty();
}

QByteArray SessionId::x25519PublicKey(QStringView id)
{
    const QString problem = problemOf(id);
    if (!problem.isEmpty())
        throw SessionError(SessionError::Kind::InvalidArgument, QStringLiteral("Not a Session ID: ") + problem);
    // Past the check, 64 hexadecimal digits follow the prefix, so this yields 32 bytes and cannot
    // throw.
    return SessionKeypair::hexToBytes(id.mid(2));
}

QString SessionId::shortened(QStringView id)
{
    if (id.size() < 13)
        return id.toString();
    // A full 66-character ID becomes 8 + 3 + 4 = 15 characters.
    return id.left(8).toString() + QStringLiteral("...") + id.right(4).toString();
}

} // namespace ostrel::session
