#pragma once

#include "core/utils/logger.h"
#include "database/database.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace ostrel::session {

// One identity's conversations in the local database, so that a restart
// finds its own sent messages, the read state and where its swarm was read
// up to. Writes go out in the order made and are not waited for: a failed
// one is logged.
class SessionStore
{
public:
    SessionStore(std::shared_ptr<OstrelDatabase> database, QString accountUserId)
        : m_database(std::move(database)), m_accountUserId(std::move(accountUserId))
    {
    }

    QCoro::Task<SessionStoredState> load() { return m_database->sessionDao().load(m_accountUserId); }
    void save(SessionStoredChanges changes);

private:
    std::shared_ptr<OstrelDatabase> m_database;
    QString m_accountUserId;
    Logger m_log{QStringLiteral("SessionStore")};
};

} // namespace ostrel::session
