/*
 * Hands an identity's conversation changes to the database as a background task; save() returns no
 * result to its caller.
 */
#include "features/session/data/session_store.h"

#include "core/utils/background_task.h"

namespace ostrel::session {

void SessionStore::save(SessionStoredChanges changes)
{
    runInBackground(m_database->sessionDao().save(m_accountUserId, std::move(changes)), m_log,
                    QStringLiteral("Failed to store Session conversations of ") + m_accountUserId);
}

} // namespace ostrel::session
