/*
 * Keeps waiting event ids and withheld codes under the same room and session pair, and take clears
 * both, since a key that has arrived makes the withheld code moot.
 */
#include "matrix/e2ee/pending_decryptions.h"

namespace ostrel::matrix::e2ee {

void PendingDecryptions::add(const QString &roomId, const QString &sessionId, const QString &eventId)
{
    QStringList &waiting = m_waiting[Key{roomId, sessionId}];
    // An event that fails to decrypt repeatedly is listed once, in the order of first failure.
    if (!waiting.contains(eventId))
        waiting.append(eventId);
}

QStringList PendingDecryptions::take(const QString &roomId, const QString &sessionId)
{
    m_withheld.remove(Key{roomId, sessionId});
    return m_waiting.take(Key{roomId, sessionId});
}

void PendingDecryptions::setWithheld(const QString &roomId, const QString &sessionId, const QString &code)
{
    m_withheld.insert(Key{roomId, sessionId}, code);
}

QString PendingDecryptions::withheldCode(const QString &roomId, const QString &sessionId) const
{
    return m_withheld.value(Key{roomId, sessionId});
}

} // namespace ostrel::matrix::e2ee
