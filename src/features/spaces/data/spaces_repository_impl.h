#pragma once

#include "core/utils/logger.h"
#include "database/database.h"
#include "features/spaces/domain/space_model.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <vector>

namespace ostrel {

// The spaces in the local database: the "spaces" table and the dismissed
// Matrix spaces of the settings table. Every write runs on the database's
// one worker in the order issued, so a modification that reads and writes
// in one job (modifySpace) never works on a stale copy.
class SpacesRepositoryImpl
{
public:
    // Receives the space as stored now; returns its new form, or nothing to
    // leave it alone.
    using Modification = std::function<std::optional<SpaceModel>(const SpaceModel &current)>;

    explicit SpacesRepositoryImpl(std::shared_ptr<OstrelDatabase> database);

    // Every space by sort order, re-sent after every change of the table.
    std::unique_ptr<sql::Watch<std::vector<Space>>> watchAllSpaces();
    QCoro::Task<std::vector<SpaceModel>> getAllSpaces();

    // A user space with sort order 0 goes last; any other keeps its order.
    QCoro::Task<qint64> insertSpace(SpaceModel space);
    // Rewrites every column of the row with the space's id.
    QCoro::Task<> updateSpace(SpaceModel space);
    // Applies `change` to the row as it is when the write runs; returns
    // whether the row was there and written.
    QCoro::Task<bool> modifySpace(qint64 id, Modification change);
    QCoro::Task<> deleteSpace(qint64 id);
    // Inserts a space of a Matrix space unless a stored space of any account
    // already names that room, checked and written in one job; returns
    // whether it was inserted.
    QCoro::Task<bool> importMatrixSpace(SpaceModel space);
    // Position i of `ids` gets sort order i; other rows keep theirs.
    QCoro::Task<> reorderSpaces(std::vector<qint64> ids);
    // "All Chats", "Unread" and "DMs" into an empty table.
    QCoro::Task<> seedDefaultSpaces();

    // In stored order, duplicates collapsed. A stored value that is not a
    // JSON list of texts reads as empty (logged once per repository).
    QCoro::Task<QStringList> getDismissedMatrixSpaces();
    QCoro::Task<> addDismissedMatrixSpace(QString roomId);

private:
    void logUnreadableDismissed();

    std::shared_ptr<OstrelDatabase> m_database;
    bool m_loggedUnreadableDismissed = false;
    Logger m_log{QStringLiteral("SpacesRepository")};
};

// The three spaces every installation starts with.
std::vector<SpaceModel> defaultSpaces();

// The dismissed list as stored text, or nothing when it is not a JSON list
// of texts.
std::optional<QStringList> parseDismissedList(const QString &stored);

} // namespace ostrel
