/*
 * Reads and writes the spaces table and the setting that lists the dismissed Matrix space ids.
 * Plain reads and simple writes go through the DAOs. Work that decides on what it has just read,
 * such as placing a new space last, importing, seeding or adding a dismissal, runs as one
 * transaction on the session, so that nothing changes between the check and the write.
 */
#include "features/spaces/data/spaces_repository_impl.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <functional>

namespace ostrel {

namespace {

const QString dismissedKey = QStringLiteral("dismissed_matrix_spaces");

// Runs on the database worker, inside one transaction.
qint64 insertRow(sql::SqlSession &session, SpaceModel space)
{
    // An order of 0 means that none was chosen: with 4 as the highest the space gets 5, and in an
    // empty table -1 + 1 = 0. Default spaces are exempt, because the first of them really has
    // order 0.
    if (space.sortOrder == 0 && !space.isDefault)
        space.sortOrder = session.max<Spaces>(Spaces::sortOrder).value_or(-1) + 1;
    // Drops any id the model came with; the caller gets that of the new row.
    space.id = 0;
    return session.insert<Spaces>(spaceToCompanion(space));
}

} // namespace

std::vector<SpaceModel> defaultSpaces()
{
    // The isDefault mark makes insertRow keep these orders as given and keeps the spaces out of
    // the account data exchange.
    auto seeded = [](QString name, SpaceFilterType type, QString icon, qint64 order) {
        return SpaceModel{.name = std::move(name), .icon = std::move(icon), .filterType = type, .sortOrder = order, .isDefault = true};
    };
    return {seeded(QStringLiteral("All Chats"), SpaceFilterType::All, QStringLiteral("chat_bubble"), 0),
            seeded(QStringLiteral("Unread"), SpaceFilterType::Unread, QStringLiteral("mark_unread_chat_alt"), 1),
            seeded(QStringLiteral("DMs"), SpaceFilterType::Dms, QStringLiteral("person"), 2)};
}

// One entry that is not a string spoils the whole list: ["a", 1] gives nothing, while ["a", "a"]
// gives one id. An empty array gives an empty list, which callers tell apart from nothing.
std::optional<QStringList> parseDismissedList(const QString &stored)
{
    const QJsonDocument document = QJsonDocument::fromJson(stored.toUtf8());
    if (!document.isArray())
        return std::nullopt;
    QStringList ids;
    for (const QJsonValue &entry : document.array()) {
        if (!entry.isString())
            return std::nullopt;
        if (!ids.contains(entry.toString()))
            ids.append(entry.toString());
    }
    return ids;
}

SpacesRepositoryImpl::SpacesRepositoryImpl(std::shared_ptr<OstrelDatabase> database) : m_database(std::move(database)) {}

std::unique_ptr<sql::Watch<std::vector<Space>>> SpacesRepositoryImpl::watchAllSpaces()
{
    return m_database->spacesDao().watchAllSpaces();
}

QCoro::Task<std::vector<SpaceModel>> SpacesRepositoryImpl::getAllSpaces()
{
    // Held by the coroutine, so that the database outlives the query even if the repository does
    // not.
    const std::shared_ptr<OstrelDatabase> database = m_database;
    const std::vector<Space> rows = co_await database->spacesDao().getAllSpaces();
    std::vector<SpaceModel> spaces;
    spaces.reserve(rows.size());
    for (const Space &row : rows)
        spaces.push_back(spaceFromRow(row));
    co_return spaces;
}

QCoro::Task<qint64> SpacesRepositoryImpl::insertSpace(SpaceModel space)
{
    return m_database->connection().transaction([space = std::move(space)](sql::SqlSession &session) { return insertRow(session, space); });
}

QCoro::Task<> SpacesRepositoryImpl::updateSpace(SpaceModel space)
{
    const std::shared_ptr<OstrelDatabase> database = m_database;
    co_await database->spacesDao().updateSpace(spaceToCompanion(space));
}

QCoro::Task<bool> SpacesRepositoryImpl::modifySpace(qint64 id, Modification change)
{
    // `change` is called inside the transaction on the database worker, so it should rely on its
    // argument and its captures alone.
    return m_database->connection().transaction([id, change = std::move(change)](sql::SqlSession &session) {
        const std::optional<Space> row = session.selectSingle<Spaces>({.where = {Spaces::id.eq(id)}});
        if (!row)
            return false;
        const std::optional<SpaceModel> changed = change(spaceFromRow(*row));
        // The row is replaced as a whole, so `change` must give back a complete model with the id
        // it received. False means that nothing was written.
        return changed && session.replace<Spaces>(spaceToCompanion(*changed));
    });
}

QCoro::Task<> SpacesRepositoryImpl::deleteSpace(qint64 id)
{
    const std::shared_ptr<OstrelDatabase> database = m_database;
    co_await database->spacesDao().deleteSpace(id);
}

QCoro::Task<bool> SpacesRepositoryImpl::importMatrixSpace(SpaceModel space)
{
    return m_database->connection().transaction([space = std::move(space)](sql::SqlSession &session) {
        // The query narrows the rows by type, and the room id is compared here on the converted
        // model. The account is not compared, so a room with a space under any account counts as
        // imported.
        for (const Space &row : session.selectRows<Spaces>({.where = {Spaces::filterType.eq(filterTypeName(SpaceFilterType::MatrixSpace))}})) {
            if (spaceFromRow(row).matrixSpaceRoomId() == space.matrixSpaceRoomId())
                return false;
        }
        insertRow(session, space);
        return true;
    });
}

QCoro::Task<> SpacesRepositoryImpl::reorderSpaces(std::vector<qint64> ids)
{
    return m_database->spacesDao().reorderSpaces(std::move(ids));
}

QCoro::Task<> SpacesRepositoryImpl::seedDefaultSpaces()
{
    // Counting and inserting in one job keeps a second seeding from
    // doubling the defaults.
    return m_database->connection().transaction([](sql::SqlSession &session) {
        // Any row counts, a user's own space included, so the defaults go only into an empty
        // table.
        if (session.count<Spaces>() > 0)
            return;
        for (const SpaceModel &space : defaultSpaces())
            insertRow(session, space);
    });
}

QCoro::Task<QStringList> SpacesRepositoryImpl::getDismissedMatrixSpaces()
{
    const std::shared_ptr<OstrelDatabase> database = m_database;
    const std::optional<QString> stored = co_await database->settingsDao().getSetting(dismissedKey);
    if (!stored)
        co_return QStringList();
    std::optional<QStringList> ids = parseDismissedList(*stored);
    if (!ids)
        logUnreadableDismissed();
    co_return ids.value_or(QStringList());
}

QCoro::Task<> SpacesRepositoryImpl::addDismissedMatrixSpace(QString roomId)
{
    // Read and written in one job, so that two quick additions keep both.
    const std::shared_ptr<OstrelDatabase> database = m_database;
    // A std::function made beforehand: GCC 12 frees a lambda's captures
    // twice when the lambda is a temporary beside co_await.
    std::function<bool(sql::SqlSession &)> work = [roomId](sql::SqlSession &session) {
        const std::optional<AppSetting> stored = session.selectSingle<AppSettings>({.where = {AppSettings::key.eq(dismissedKey)}});
        // A missing setting is a readable empty list. Stored text that cannot be parsed gives
        // nothing, and the new id then starts a fresh list that replaces it.
        const std::optional<QStringList> parsed = stored ? parseDismissedList(stored->value) : QStringList();
        QStringList ids = parsed.value_or(QStringList());
        if (!ids.contains(roomId)) {
            ids.append(roomId);
            const QString text = QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact));
            session.upsert<AppSettings>(AppSettingsCompanion::insert(dismissedKey, text));
        }
        // Handed back instead of logged here, because this runs on the database worker while the
        // once-only flag is a plain member.
        return parsed.has_value();
    };
    const bool readable = co_await database->connection().transaction(std::move(work));
    if (!readable)
        logUnreadableDismissed();
}

void SpacesRepositoryImpl::logUnreadableDismissed()
{
    // The exchange returns the earlier value, so only the first unreadable list warns, though the
    // list is read again for each push and import.
    if (!std::exchange(m_loggedUnreadableDismissed, true))
        m_log.warning(QStringLiteral("Unreadable dismissed Matrix spaces; reading them as none"));
}

} // namespace ostrel
