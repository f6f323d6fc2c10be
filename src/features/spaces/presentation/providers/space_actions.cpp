/*
 * Carries out the edits a user makes to spaces: creating, changing, removing, reordering and
 * dropping rooms on them. The invokable methods check their input and return at once, while
 * coroutines or background tasks write to the spaces repository. Creation and removal report their
 * outcome through signals; the quick edits go through modify, which only logs a failure.
 * Coroutines that emit signals hold a QPointer to this object and test it after waiting, because
 * the object can be destroyed meanwhile. Removing a Matrix space first dismisses or leaves it,
 * then shares the local deletion with deleteSpace.
 */
#include "features/spaces/presentation/providers/space_actions.h"

#include "core/providers/async_value.h"
#include "core/router/router_provider.h"
#include "core/utils/background_task.h"
#include "core/utils/owned_paths.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "features/accounts/presentation/providers/account_states.h"
#include "features/settings/presentation/providers/settings_provider.h"
#include "features/spaces/domain/space_rail_rules.h"
#include "features/spaces/presentation/providers/spaces_providers.h"
#include "matrix/client/matrix_client.h"
#include "matrix/errors/matrix_error.h"
#include "matrix/rooms/room.h"
#include "matrix/rooms/room_admin.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace ostrel {
namespace {

// A failure as the user reads it: a server that cannot be reached in those
// words, not the request that could not be made.
QString failureText(std::exception_ptr error)
{
    // Rethrowing is the way to learn the type behind an exception_ptr. Only a transport failure
    // gets its own words; other Matrix errors and other exceptions fall through to
    // describeException.
    try {
        std::rethrow_exception(error);
    } catch (const matrix::MatrixError &failure) {
        if (failure.layer() == matrix::ErrorLayer::Transport)
            return QStringLiteral("the server could not be reached");
    } catch (...) {
    }
    return describeException(error);
}

// The position of an entry in the table below is the `filterType` number createSpace receives, so
// reordering the table changes what callers create.
struct FilterTypeInfo
{
    SpaceFilterType type;
    const char *icon;
};

// In the order of the create dialog's choices.
constexpr FilterTypeInfo filterTypes[] = {
    {SpaceFilterType::All, "chat_bubble"},  {SpaceFilterType::Unread, "mark_unread_chat_alt"},
    {SpaceFilterType::Dms, "person"},       {SpaceFilterType::Groups, "group"},
    {SpaceFilterType::Manual, "folder"},    {SpaceFilterType::MatrixSpace, "workspaces"},
};

// True when the settings keep accounts separate; new spaces are then tied to the active account
// and only its Matrix spaces are offered.
bool isPerAccount(ProviderContainer &container)
{
    return container.read(settingsProvider)->value().accountMode == AccountMode::Separate;
}

} // namespace

SpaceActions::SpaceActions(ProviderContainer &container, QString pictureDirectory, QObject *parent)
    : QObject(parent)
    , m_container(container)
    , m_pictureDirectory(std::move(pictureDirectory))
{
}

// Looks among the active spaces only, so a stored space that is not active gives nullopt. The
// result is a copy, which a coroutine can keep while the list changes.
std::optional<SpaceModel> SpaceActions::activeSpace(qint64 spaceId) const
{
    for (const SpaceModel &space : *m_container.read(activeSpacesProvider)) {
        if (space.id == spaceId)
            return space;
    }
    return std::nullopt;
}

void SpaceActions::select(qint64 spaceId)
{
    m_container.read(selectedSpaceIdProvider)->select(spaceId);
    const auto router = m_container.read(routerProvider);
    // Any location below "/rooms" stays as it is, so selecting a space does not close an open
    // room.
    if (!router->location().startsWith(QStringLiteral("/rooms")))
        router->go(QStringLiteral("/rooms"));
}

bool SpaceActions::createSpace(const QString &name, int filterType, const QString &emoji, const QString &matrixSpaceId)
{
    const QString trimmed = name.trimmed();
    // The number indexes filterTypes, so it is checked first: with six entries 0 to 5 pass, and -1
    // or 6 is refused. A name of spaces alone is empty after trimming.
    if (trimmed.isEmpty() || filterType < 0 || filterType >= int(std::size(filterTypes)))
        return false;
    const FilterTypeInfo &info = filterTypes[filterType];
    if (info.type == SpaceFilterType::MatrixSpace && matrixSpaceId.isEmpty())
        return false;
    SpaceModel space;
    space.name = trimmed;
    space.icon = QString::fromLatin1(info.icon);
    space.filterType = info.type;
    if (info.type == SpaceFilterType::MatrixSpace)
        space.filterParams = QJsonObject{{QStringLiteral("matrixSpaceId"), matrixSpaceId}};
    // Outside separate mode, or without an account, accountId stays unset and the space belongs to
    // no particular account.
    const auto account = m_container.read(activeAccountProvider);
    if (isPerAccount(m_container) && account->hasAccount())
        space.accountId = account->userId();
    if (!emoji.isEmpty())
        space.emoji = emoji;
    // Only starts the write. The true returned below means the input was accepted; whether the
    // space was stored is told by spaceCreated or spaceCreationFailed.
    insert(std::move(space));
    return true;
}

// Takes the space by value, as the coroutine goes on after createSpace has returned. A failure
// ends it before the last lines, so one call does not emit both signals.
QCoro::Task<> SpaceActions::insert(SpaceModel space)
{
    QPointer<SpaceActions> self(this);
    try {
        auto repository = m_container.read(spacesRepositoryProvider);
        co_await repository->insertSpace(std::move(space));
    } catch (...) {
        if (self) {
            const QString error = describeException(std::current_exception());
            m_log.warning(QStringLiteral("Could not create the space"), error);
            Q_EMIT spaceCreationFailed(QStringLiteral("Could not create the space: ") + error);
        }
        co_return;
    }
    if (self)
        Q_EMIT spaceCreated();
}

QVariantList SpaceActions::joinedMatrixSpaces() const
{
    QList<AccountManager::ClientPtr> clients;
    // Shared accounts offer the spaces of all clients, separate ones those of the active client.
    // Without an active client the list is empty.
    if (!isPerAccount(m_container)) {
        for (const auto &entry : m_container.read(accountManagerProvider)->clients())
            clients.append(entry.second);
    } else if (AccountManager::ClientPtr current = m_container.read(activeMatrixClientProvider)) {
        clients.append(current);
    }
    QVariantList spaces;
    for (const AccountManager::ClientPtr &client : clients) {
        for (const matrix::Room *room : client->rooms()) {
            // Rooms that are not spaces are skipped, as are spaces the user is merely invited to
            // or has left.
            if (room->isSpace() && room->membership() == matrix::Membership::Join)
                spaces.append(QVariantMap{{QStringLiteral("roomId"), room->id()}, {QStringLiteral("name"), room->displayName()}});
        }
    }
    return spaces;
}

// Shared path of the quick edits. The change is computed from the space handed to the
// modification, not from a copy read earlier, so two edits in a row both survive. `what` is the
// text logged when the write fails.
void SpaceActions::modify(qint64 spaceId, std::function<SpaceModel::Changes(const SpaceModel &)> changes, QString what)
{
    auto repository = m_container.read(spacesRepositoryProvider);
    SpacesRepositoryImpl::Modification modification = [changes = std::move(changes)](const SpaceModel &current) -> std::optional<SpaceModel> {
        const SpaceModel changed = current.copyWith(changes(current));
        // An edit that alters nothing gives nullopt, meaning there is nothing to write.
        return changed == current ? std::nullopt : std::optional<SpaceModel>(changed);
    };
    // The lambda captures nothing and takes all it needs as parameters: those are kept in the
    // coroutine's frame, whereas captures would vanish with the lambda object while the task still
    // runs.
    auto task = [](std::shared_ptr<SpacesRepositoryImpl> repository, qint64 spaceId, SpacesRepositoryImpl::Modification modification) -> QCoro::Task<> {
        co_await repository->modifySpace(spaceId, std::move(modification));
    };
    runInBackground(task(repository, spaceId, std::move(modification)), m_log, std::move(what));
}

void SpaceActions::rename(qint64 spaceId, const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return;
    modify(spaceId, [trimmed](const SpaceModel &) { return SpaceModel::Changes{.name = trimmed}; }, QStringLiteral("Could not rename the space"));
}

void SpaceActions::setEmoji(qint64 spaceId, const QString &emoji)
{
    // An empty string does not clear the emoji; removeEmoji does that with its own flag.
    if (emoji.isEmpty())
        return;
    modify(spaceId, [emoji](const SpaceModel &) { return SpaceModel::Changes{.emoji = emoji}; }, QStringLiteral("Could not set the emoji"));
}

void SpaceActions::removeEmoji(qint64 spaceId)
{
    modify(spaceId, [](const SpaceModel &) { return SpaceModel::Changes{.clearEmoji = true}; }, QStringLiteral("Could not remove the emoji"));
}

void SpaceActions::setPicture(qint64 spaceId, const QUrl &file)
{
    const QString source = file.toLocalFile();
    // A URL that is not a local file gives an empty path and is ignored, as is a picture directory
    // that cannot be created.
    if (source.isEmpty() || !QDir().mkpath(m_pictureDirectory))
        return;
    const QString suffix = safePathSegment(QFileInfo(source).suffix().toLower());
    // The time in the name gives a new picture a new path, so the stored value changes and the
    // copy does not meet the previous file, which QFile::copy would refuse to overwrite. Space 7
    // at millisecond 1000 with "Cat.PNG" as source gets a name starting with "space_7_1000.".
    const QString copy = QDir(m_pictureDirectory)
                             .filePath(QStringLiteral("space_%1_%2.%3").arg(spaceId).arg(QDateTime::currentMSecsSinceEpoch()).arg(suffix));
    // The copy is made before the store is touched, so a failed copy leaves the former picture in
    // place.
    if (!QFile::copy(source, copy)) {
        m_log.warning(QStringLiteral("Could not copy the picture ") + source);
        return;
    }
    modify(spaceId, [copy](const SpaceModel &) { return SpaceModel::Changes{.avatarPath = copy}; }, QStringLiteral("Could not set the picture"));
}

void SpaceActions::removePicture(qint64 spaceId)
{
    clearPicture(spaceId);
}

// Clears the stored path first and deletes the file afterwards. In the other order a failed write
// would leave the space pointing at a deleted file.
QCoro::Task<> SpaceActions::clearPicture(qint64 spaceId)
{
    QPointer<SpaceActions> self(this);
    auto repository = m_container.read(spacesRepositoryProvider);
    // Shared between the modification and this coroutine: the modification fills in the path found
    // at the time of writing, and the code after the wait reads it.
    auto oldPath = std::make_shared<std::optional<QString>>();
    SpacesRepositoryImpl::Modification modification = [oldPath](const SpaceModel &current) -> std::optional<SpaceModel> {
        *oldPath = current.avatarPath;
        return current.copyWith({.clearAvatar = true});
    };
    try {
        co_await repository->modifySpace(spaceId, std::move(modification));
    } catch (...) {
        if (self)
            m_log.warning(QStringLiteral("Could not remove the picture"), describeException(std::current_exception()));
        co_return;
    }
    // Without a former picture there is no file to remove.
    if (!self || !*oldPath)
        co_return;
    try {
        removeFileInside(m_pictureDirectory, **oldPath);
    } catch (const std::exception &) {
        // A picture elsewhere is not ours to delete; a failed removal only
        // leaves a file behind.
    }
}

void SpaceActions::deleteSpace(qint64 spaceId)
{
    deleteLocal(spaceId);
}

// Wraps removeLocally for spaces that need no Matrix step, turning its outcome into spaceDeleted
// or spaceRemovalFailed.
QCoro::Task<> SpaceActions::deleteLocal(qint64 spaceId)
{
    QPointer<SpaceActions> self(this);
    try {
        co_await removeLocally(spaceId);
    } catch (...) {
        if (self) {
            const QString error = describeException(std::current_exception());
            m_log.warning(QStringLiteral("Could not delete the space"), error);
            Q_EMIT spaceRemovalFailed(spaceId, QStringLiteral("Could not delete the space: ") + error);
        }
        co_return;
    }
    if (self)
        Q_EMIT spaceDeleted(spaceId);
}

// Catches nothing, so a failed deletion reaches the calling coroutine and the selection is left
// alone. The selection is cleared only if it is still this space once the deletion is done.
QCoro::Task<> SpaceActions::removeLocally(qint64 spaceId)
{
    auto repository = m_container.read(spacesRepositoryProvider);
    co_await repository->deleteSpace(spaceId);
    auto selected = m_container.read(selectedSpaceIdProvider);
    if (selected->selectedId() == spaceId)
        selected->clear();
}

void SpaceActions::removeFromSidebar(qint64 spaceId)
{
    if (const std::optional<SpaceModel> space = activeSpace(spaceId))
        removeMatrixSpace(*space, MatrixRemoval::Dismiss);
}

void SpaceActions::leaveOnServer(qint64 spaceId)
{
    if (const std::optional<SpaceModel> space = activeSpace(spaceId))
        removeMatrixSpace(*space, MatrixRemoval::Leave);
}

// The Matrix step comes before the local deletion, so when dismissing or leaving throws, the entry
// stays and can be removed again later. The space is held by value because its id is needed after
// the waits.
QCoro::Task<> SpaceActions::removeMatrixSpace(SpaceModel space, MatrixRemoval removal)
{
    QPointer<SpaceActions> self(this);
    const std::optional<QString> matrixId = space.matrixSpaceRoomId();
    try {
        if (matrixId && removal == MatrixRemoval::Dismiss) {
            auto repository = m_container.read(spacesRepositoryProvider);
            // Recorded while the entry still exists, so that there is no moment in which the space
            // is neither listed nor marked as dismissed.
            co_await repository->addDismissedMatrixSpace(*matrixId);
        } else if (matrixId) {
            const AccountManager::ClientPtr client = m_container.read(activeMatrixClientProvider);
            if (matrix::Room *room = client ? client->room(*matrixId) : nullptr)
                co_await room->admin().leave();
        }
        if (!self)
            co_return;
        co_await removeLocally(space.id);
    } catch (...) {
        if (self) {
            // The log keeps the technical description, while the signal carries the wording of
            // failureText for the user.
            m_log.warning(QStringLiteral("Could not remove the space"), describeException(std::current_exception()));
            Q_EMIT spaceRemovalFailed(space.id, (removal == MatrixRemoval::Leave ? QStringLiteral("Could not leave the space: ")
                                                                                 : QStringLiteral("Could not remove the space: "))
                                                    + failureText(std::current_exception()));
        }
        co_return;
    }
    if (self)
        Q_EMIT spaceDeleted(space.id);
}

void SpaceActions::reorder(int from, int to)
{
    std::vector<qint64> ids;
    for (const SpaceModel &space : *m_container.read(activeSpacesProvider))
        ids.push_back(space.id);
    const std::vector<qint64> reordered = reorderedSpaceIds(ids, from, to);
    // A drop that leaves the order as it was needs no write.
    if (reordered == ids)
        return;
    auto task = [](std::shared_ptr<SpacesRepositoryImpl> repository, std::vector<qint64> ids) -> QCoro::Task<> {
        co_await repository->reorderSpaces(std::move(ids));
    };
    runInBackground(task(m_container.read(spacesRepositoryProvider), reordered), m_log, QStringLiteral("Could not reorder the spaces"));
}

bool SpaceActions::acceptsRoom(qint64 spaceId, const QString &roomId) const
{
    const std::optional<SpaceModel> space = activeSpace(spaceId);
    return space && acceptsRoomDrop(*space, roomId);
}

QString SpaceActions::dropRoom(qint64 spaceId, const QString &roomId)
{
    const std::optional<SpaceModel> space = activeSpace(spaceId);
    // Checked again at the drop, since the space may have changed or gone since acceptsRoom was
    // asked during the drag.
    if (!space || !acceptsRoomDrop(*space, roomId))
        return {};
    addRoomToSpace(m_container, *space, roomId);
    return QStringLiteral("Added to \"") + space->name + QLatin1Char('"');
}

// Pictures live in a folder of their own below the application's support directory, which is also
// the folder removePicture may delete from.
const Provider<SpaceActions> spaceActionsProvider{"spaceActionsProvider", [](Ref &ref) {
    return makeValue<SpaceActions>(ref.container(), QDir(appSupportDirectory()).filePath(QStringLiteral("space_pictures")));
}};

} // namespace ostrel
