/*
 * Carries each job from the owner's thread to the worker and its outcome back through this
 * object's event queue. The worker opens and migrates the file when a job finds no session, and
 * later jobs reuse that session until close() ends the worker.
 */
#include "database/sql/sql_database.h"

namespace ostrel::sql {

SqlDatabase::SqlDatabase(Locator locate, Migration migration, QObject *parent)
    : QObject(parent), m_locate(std::move(locate)), m_migration(std::move(migration))
{
}

SqlDatabase::~SqlDatabase()
{
    close();
}

void SqlDatabase::submit(Work work, Done done)
{
    if (m_closed) {
        // Queued although the error is known at once, so that done never runs inside submit(),
        // while the awaiter that called it is still suspending.
        QMetaObject::invokeMethod(
            this, [done = std::move(done)] { done(std::make_exception_ptr(SqlError(QStringLiteral("Database is closed")))); },
            Qt::QueuedConnection);
        return;
    }
    m_worker.post([this, work = std::move(work), done = std::move(done)] {
        std::exception_ptr error;
        QSet<QString> written;
        try {
            SqlSession &session = openSession();
            try {
                work(session);
            } catch (...) {
                error = std::current_exception();
            }
            // Autocommitted writes before a failure are kept: report them too.
            written = session.takeWrittenTables();
        } catch (...) {
            error = std::current_exception();
        }
        QMetaObject::invokeMethod(
            this,
            [this, written = std::move(written), error, done] {
                if (!written.isEmpty())
                    Q_EMIT tablesUpdated(written);
                done(error);
            },
            Qt::QueuedConnection);
    });
}

void SqlDatabase::close()
{
    m_closed = true;
    // The worker must end before the resets, since jobs already queued still use the session; the
    // session then goes before the connection it was built on.
    m_worker.stop();
    m_session.reset();
    m_connection.reset();
}

SqlSession &SqlDatabase::openSession()
{
    if (!m_session) {
        // The connection stays local until the version step succeeds: if that throws, m_session is
        // still empty and the next job starts over.
        auto connection = std::make_unique<SqliteConnection>(m_locate());
        SqlSession session(*connection);
        runVersionStep(session);
        m_connection = std::move(connection);
        m_session.emplace(*m_connection);
    }
    return *m_session;
}

void SqlDatabase::runVersionStep(SqlSession &session)
{
    const auto stored = session.select(QStringLiteral("PRAGMA user_version;")).front().read<qint64>(u"user_version");
    if (stored == m_migration.schemaVersion)
        return;
    session.transaction([&] {
        if (stored == 0)
            m_migration.onCreate(session);
        else
            m_migration.onUpgrade(session, int(stored));
        session.execute(QStringLiteral("PRAGMA user_version = %1").arg(m_migration.schemaVersion));
    });
}

} // namespace ostrel::sql
