#pragma once

#include "core/providers/provider_container.h"
#include "core/utils/logger.h"
#include "features/spaces/domain/space_model.h"

#include <QObject>
#include <QUrl>
#include <QVariantList>

#include <QCoro/QCoroTask>

namespace ostrel {

// The edits of the space rail and its dialogs. Every change goes to the
// spaces store, which the rail, the tabs and the room list follow; quick
// edits act on the space as stored when they are written, so that none
// undoes another. Failures are logged and leave the stored state as it was.
class SpaceActions : public QObject
{
    Q_OBJECT

public:
    // Space pictures are copied into `pictureDirectory`.
    SpaceActions(ProviderContainer &container, QString pictureDirectory, QObject *parent = nullptr);

    // Selects the space; away from the room list it goes there.
    Q_INVOKABLE void select(qint64 spaceId);

    // `filterType` is SpaceFilterType's order (0 "all" ... 5 "matrixSpace").
    // False, and nothing stored, for a blank name or a Matrix space type
    // without a Matrix space; otherwise `spaceCreated` follows the store,
    // or `spaceCreationFailed` when it failed.
    Q_INVOKABLE bool createSpace(const QString &name, int filterType, const QString &emoji, const QString &matrixSpaceId);
    // The joined Matrix spaces of the account mode's clients, as maps of
    // "roomId" and "name"; a space joined by two accounts is listed twice.
    Q_INVOKABLE QVariantList joinedMatrixSpaces() const;

    // A blank or unchanged name changes nothing.
    Q_INVOKABLE void rename(qint64 spaceId, const QString &name);
    Q_INVOKABLE void setEmoji(qint64 spaceId, const QString &emoji);
    Q_INVOKABLE void removeEmoji(qint64 spaceId);
    Q_INVOKABLE void setPicture(qint64 spaceId, const QUrl &file);
    // Deletes the old copy too, only when it lies in the picture directory.
    Q_INVOKABLE void removePicture(qint64 spaceId);

    // `spaceDeleted` follows the deletion, `spaceRemovalFailed` a failure;
    // after it the first active space is in effect when this one was
    // selected.
    Q_INVOKABLE void deleteSpace(qint64 spaceId);
    // A Matrix space's entry: removed for good (never imported again), or
    // left on the server as well (only deleted when the leave works).
    Q_INVOKABLE void removeFromSidebar(qint64 spaceId);
    Q_INVOKABLE void leaveOnServer(qint64 spaceId);

    // The space at `from` dragged to `to` (counted before the removal).
    Q_INVOKABLE void reorder(int from, int to);
    Q_INVOKABLE bool acceptsRoom(qint64 spaceId, const QString &roomId) const;
    // Adds the dragged room; returns the snack bar's text, "" when the
    // space does not take it.
    Q_INVOKABLE QString dropRoom(qint64 spaceId, const QString &roomId);

    const QString &pictureDirectory() const { return m_pictureDirectory; }

Q_SIGNALS:
    void spaceCreated();
    void spaceCreationFailed(const QString &message);
    void spaceDeleted(qint64 spaceId);
    // A deletion, removal or leave that failed; the space stays.
    void spaceRemovalFailed(qint64 spaceId, const QString &message);

private:
    enum class MatrixRemoval { Dismiss, Leave };

    std::optional<SpaceModel> activeSpace(qint64 spaceId) const;
    void modify(qint64 spaceId, std::function<SpaceModel::Changes(const SpaceModel &)> changes, QString what);
    QCoro::Task<> insert(SpaceModel space);
    QCoro::Task<> removeLocally(qint64 spaceId);
    QCoro::Task<> deleteLocal(qint64 spaceId);
    QCoro::Task<> removeMatrixSpace(SpaceModel space, MatrixRemoval removal);
    QCoro::Task<> clearPicture(qint64 spaceId);

    ProviderContainer &m_container;
    QString m_pictureDirectory;
    Logger m_log{QStringLiteral("SpaceRail")};
};

extern const Provider<SpaceActions> spaceActionsProvider;

} // namespace ostrel
