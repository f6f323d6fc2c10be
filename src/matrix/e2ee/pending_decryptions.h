#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <utility>

namespace ostrel::matrix::e2ee {

// Events that could not be decrypted for want of a key, by room and session,
// and the keys their senders said they withhold; so that a key arriving later
// names the events to decrypt again.
class PendingDecryptions
{
public:
    void add(const QString &roomId, const QString &sessionId, const QString &eventId);
    // The events waiting for the session, which stop waiting here.
    QStringList take(const QString &roomId, const QString &sessionId);

    // An "m.room_key.withheld" notice: its code, or empty when none came.
    void setWithheld(const QString &roomId, const QString &sessionId, const QString &code);
    QString withheldCode(const QString &roomId, const QString &sessionId) const;

private:
    using Key = std::pair<QString, QString>; // room id, session id

    QHash<Key, QStringList> m_waiting;
    QHash<Key, QString> m_withheld;
};

} // namespace ostrel::matrix::e2ee
