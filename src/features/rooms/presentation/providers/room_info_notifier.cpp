/*
 * Feeds the room information sheet from the active client's room and sends the sheet's changes to
 * the server. Setting the flows or the room id, or a change of the active client, leads to attach,
 * which drops all that belonged to the former room and then binds the new one through attachRoom.
 * Most getters read the live room, and the changed signal tells the sheet to ask them again; the
 * member lists are fetched separately. Edits are packed into a Change and go through run, which
 * lets perform make the requests and turns the outcome into snack bar texts.
 */
#include "features/rooms/presentation/providers/room_info_notifier.h"

#include "core/providers/async_value.h"
#include "core/utils/logger.h"
#include "features/accounts/data/profile_picture.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "features/rooms/domain/room_info_rules.h"
#include "matrix/client/matrix_client.h"
#include "matrix/media/mxc.h"
#include "matrix/rooms/room.h"
#include "matrix/rooms/room_admin.h"

#include <QVariantMap>

namespace ostrel {

namespace {

// Belongs to the file and not to the notifier, so coroutines can still log after the notifier is
// destroyed.
const Logger logger(QStringLiteral("RoomInfoSheet"));

// An alias that was created or deleted, but whose listing in the room's
// "m.room.canonical_alias" could not follow: the alias itself changed, only
// the sheet does not show it.
class AliasListingFailed : public std::runtime_error
{
public:
    explicit AliasListingFailed(const QString &error) : std::runtime_error(error.toStdString()) {}
};

QCoro::Task<> listAliases(matrix::RoomAdmin &admin, QString canonical, QStringList alternatives)
{
    try {
        co_await admin.setAliases(std::move(canonical), std::move(alternatives));
    } catch (...) {
        // Wraps whatever was thrown in a type of its own, by which run tells a failed listing from
        // a failed creation or deletion.
        throw AliasListingFailed(describeException(std::current_exception()));
    }
}

// Uses nothing of the notifier, so leaving goes on when the sheet is closed meanwhile. Failures
// are logged and not shown.
QCoro::Task<> leaveQuietly(QPointer<matrix::Room> room)
{
    try {
        co_await room->admin().leave();
    } catch (...) {
        logger.warning(QStringLiteral("Failed to leave the room: ") + describeException(std::current_exception()));
    }
}

} // namespace

RoomInfoNotifier::RoomInfoNotifier(QObject *parent) : QObject(parent) {}

RoomInfoNotifier::~RoomInfoNotifier() = default;

void RoomInfoNotifier::setFlows(RoomFlows *flows)
{
    if (m_flows == flows)
        return;
    // Drops every connection from the former container to this object, so its invalidations no
    // longer cause an attach.
    if (m_flows)
        disconnect(&m_flows->container(), nullptr, this, nullptr);
    m_flows = flows;
    if (m_flows) {
        connect(&m_flows->container(), &ProviderContainer::invalidated, this, [this](const ProviderBase *provider) {
            // Read again once the container has finished dropping values.
            if (provider == &activeMatrixClientProvider)
                QMetaObject::invokeMethod(this, &RoomInfoNotifier::attach, Qt::QueuedConnection);
        });
    }
    Q_EMIT flowsChanged();
    // Comes after flowsChanged and runs for null flows too, which clears the client, the room and
    // the lists.
    attach();
}

void RoomInfoNotifier::setRoomId(const QString &roomId)
{
    if (m_roomId == roomId)
        return;
    m_roomId = roomId;
    Q_EMIT roomIdChanged();
    attach();
}

// Follows the current client, and the room once that client knows it.
void RoomInfoNotifier::attach()
{
    // Signals of the former client or room would otherwise still reach this object and mix with
    // the new room.
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_client = m_flows ? m_flows->container().read(activeMatrixClientProvider) : ClientPtr();
    m_room = nullptr;
    // Makes a fetch still running for the former room outdated, so that its answer is dropped on
    // arrival.
    ++m_memberLoad;
    // The outdated fetch no longer resets this flag itself, so it is done here.
    setLoadingMembers(false);
    // Emptied at once, so that the former room's members do not stand under the new room while its
    // own are loading.
    m_members.setRows({}, QString(), 0);
    m_banned.setRows({}, QString(), 0);
    if (m_client && !m_roomId.isEmpty()) {
        // The room may be unknown to the client as yet, for instance before its first sync brings
        // it; it is then attached when it is added. Once a room is attached, further additions are
        // ignored.
        m_connections.append(connect(m_client.get(), &matrix::MatrixClient::roomAdded, this, [this](matrix::Room *room) {
            if (!m_room && room->id() == m_roomId)
                attachRoom();
        }));
        // Tried right after connecting, for a room the client already knows.
        attachRoom();
    }
    Q_EMIT changed();
}

void RoomInfoNotifier::attachRoom()
{
    // Null leaves the notifier waiting for roomAdded; the getters then give their empty values.
    m_room = m_client->room(m_roomId);
    if (!m_room)
        return;
    // Kept in the list with the client's connection, so that the next attach removes them
    // together.
    m_connections.append(connect(m_room, &matrix::Room::stateChanged, this, [this](const QString &type) {
        Q_EMIT changed();
        // A promotion or demotion shows in the badges at once.
        if (type == QLatin1String("m.room.power_levels"))
            loadMembers();
    }));
    m_connections.append(connect(m_room, &matrix::Room::displayNameChanged, this, &RoomInfoNotifier::changed));
    m_connections.append(connect(m_room, &matrix::Room::membershipChanged, this, &RoomInfoNotifier::changed));
    Q_EMIT changed();
    loadMembers();
}

QString RoomInfoNotifier::name() const
{
    return m_room ? m_room->displayName() : QString();
}

QString RoomInfoNotifier::topic() const
{
    return m_room ? m_room->topic() : QString();
}

QString RoomInfoNotifier::avatarUrl() const
{
    if (!m_room || m_room->avatarUrl().isEmpty())
        return QString();
    // The room holds an mxc address, which is turned into a thumbnail address on the client's
    // homeserver; one that cannot be converted gives an empty string.
    return matrix::mxcToThumbnailUrl(m_room->avatarUrl(), m_client->homeserver(), 192, 192).value_or(QString());
}

QString RoomInfoNotifier::fullAvatarUrl() const
{
    if (!m_room || m_room->avatarUrl().isEmpty())
        return QString();
    return matrix::mxcToHttpUrl(m_room->avatarUrl(), m_client->homeserver()).value_or(QString());
}

bool RoomInfoNotifier::encrypted() const
{
    return m_room && m_room->isEncrypted();
}

QString RoomInfoNotifier::algorithmLabel() const
{
    return room_info_rules::friendlyAlgorithm(m_room ? m_room->encryptionAlgorithm() : std::nullopt);
}

QString RoomInfoNotifier::rotationLabel() const
{
    // Without an encryption event the rule gets no content at all, which differs from an event
    // with empty content.
    const std::optional<matrix::RoomEvent> event = m_room ? m_room->state().event(QStringLiteral("m.room.encryption")) : std::nullopt;
    return room_info_rules::formatRotation(event ? std::optional<QJsonObject>(event->content) : std::nullopt);
}

QString RoomInfoNotifier::encryptionEnabledBy() const
{
    const std::optional<matrix::RoomEvent> event = m_room ? m_room->state().event(QStringLiteral("m.room.encryption")) : std::nullopt;
    return event ? event->sender : QString();
}

QString RoomInfoNotifier::memberCountText() const
{
    // A count of 0 is taken as not known yet, and the loaded joined members are counted instead: 0
    // with 12 loaded rows gives the text for 12. Banned members are in the other list and do not
    // count.
    qint64 count = m_room ? m_room->joinedMemberCount() : 0;
    if (count == 0)
        count = m_members.rowCount();
    return room_info_rules::memberCountText(count);
}

QString RoomInfoNotifier::canonicalAlias() const
{
    return m_room ? m_room->state().canonicalAlias() : QString();
}

QStringList RoomInfoNotifier::altAliases() const
{
    return m_room ? m_room->state().altAliases() : QStringList();
}

QString RoomInfoNotifier::aliasPrefill() const
{
    return room_info_rules::aliasPrefill(m_client ? m_client->userId() : QString());
}

bool RoomInfoNotifier::isJoined() const
{
    // The rights below all start from this test, which also covers a missing room or client, so
    // they can use both unchecked.
    return m_room && m_client && m_room->membership() == matrix::Membership::Join;
}

qint64 RoomInfoNotifier::ownLevel() const
{
    // Outside a joined room the level is 0, whatever the room's state grants the user.
    return isJoined() ? m_room->state().powerLevels().userLevel(m_client->userId()) : 0;
}

bool RoomInfoNotifier::maySendState(const QString &type) const
{
    // The last argument asks for the right to send a state event rather than a message, as the two
    // have different default levels.
    return isJoined() && m_room->state().powerLevels().canSend(m_client->userId(), type, true);
}

bool RoomInfoNotifier::canKick() const
{
    return isJoined() && m_room->state().powerLevels().canKick(m_client->userId());
}

bool RoomInfoNotifier::canBan() const
{
    return isJoined() && m_room->state().powerLevels().canBan(m_client->userId());
}

QVariantList RoomInfoNotifier::powerChoices(qint64 memberLevel) const
{
    QVariantList choices;
    // Both the account's own level and the member's bear on the choice; each offered level is
    // paired with its label for the menu.
    for (const qint64 level : room_info_rules::powerChoices(ownLevel(), memberLevel))
        choices.append(QVariantMap{{QStringLiteral("level"), level}, {QStringLiteral("label"), room_info_rules::powerLevelLabel(level)}});
    return choices;
}

QString RoomInfoNotifier::memberName(const QString &userId) const
{
    // Falls back to the id itself while no room is attached.
    return m_room ? m_room->memberDisplayName(userId) : userId;
}

void RoomInfoNotifier::setLoadingMembers(bool loading)
{
    if (m_loadingMembers == loading)
        return;
    m_loadingMembers = loading;
    Q_EMIT loadingMembersChanged();
}

void RoomInfoNotifier::loadMembers()
{
    if (!m_room)
        return;
    setLoadingMembers(true);
    // Each load gets a higher number; a promotion during a running load thus starts a second one
    // and the first answer is ignored.
    fetchMembers(++m_memberLoad);
}

// Only the newest load stores its list: an older answer arriving later
// would bring back members as they were.
QCoro::Task<> RoomInfoNotifier::fetchMembers(quint64 load)
{
    QPointer<RoomInfoNotifier> self(this);
    QPointer<matrix::Room> room = m_room;
    try {
        const QList<matrix::RoomMember> loaded = co_await room->admin().loadMembers();
        // The order of the tests matters: the load number is a member and may be read only once
        // this object is known to exist. An equal number also means that no attach has happened
        // since, so m_client is still the client this load began with.
        if (!self || !room || load != m_memberLoad)
            co_return;
        // Read after the wait, so the rows carry the power levels known now and not those from
        // when the load began.
        const matrix::PowerLevels levels = room->state().powerLevels();
        QList<RoomMemberListModel::Row> joined;
        QList<RoomMemberListModel::Row> banned;
        for (const matrix::RoomMember &member : loaded) {
            RoomMemberListModel::Row row{member, levels.userLevel(member.userId)};
            // Replaces the mxc address in the row's copy by a thumbnail address that the model can
            // hand to QML as it is.
            row.member.avatarUrl = matrix::mxcToThumbnailUrl(member.avatarUrl, m_client->homeserver(), 96, 96).value_or(QString());
            // Members who are neither joined nor banned, such as invited ones or those who left,
            // are put in neither list.
            if (member.membership == matrix::Membership::Join)
                joined.append(row);
            else if (member.membership == matrix::Membership::Ban)
                banned.append(row);
        }
        // The model keeps the order it is given, so sorting comes before setRows.
        RoomMemberListModel::sort(joined);
        RoomMemberListModel::sort(banned);
        m_members.setRows(std::move(joined), m_client->userId(), ownLevel());
        m_banned.setRows(std::move(banned), m_client->userId(), ownLevel());
        setLoadingMembers(false);
        // The member count text may rest on the list just stored, so the sheet has to read it
        // again.
        Q_EMIT changed();
    } catch (...) {
        logger.warning(QStringLiteral("Failed to load members: ") + describeException(std::current_exception()));
        // A failed older load leaves the flag alone, since a newer one may still be running; the
        // lists stay as they were.
        if (self && load == m_memberLoad)
            setLoadingMembers(false);
    }
}

void RoomInfoNotifier::setName(const QString &name, const QString &shown)
{
    // An empty or unchanged name sends nothing. The comparison is with the text the sheet showed,
    // which is passed in by the caller.
    if (!name.isEmpty() && name != shown)
        run(Change{Action::Name, name});
}

void RoomInfoNotifier::setTopic(const QString &topic, const QString &shown)
{
    // Unlike a name, an empty topic is sent when another was shown, which clears the topic.
    if (topic != shown)
        run(Change{Action::Topic, topic});
}

void RoomInfoNotifier::setAvatar(const QUrl &file)
{
    if (!file.isEmpty())
        run(Change{Action::Avatar, QString(), 0, file});
}

void RoomInfoNotifier::addAlias(const QString &alias)
{
    // Text without the leading "#" is dropped without a message.
    if (alias.startsWith(QLatin1Char('#')))
        run(Change{Action::AddAlias, alias});
}

void RoomInfoNotifier::removeAlias(const QString &alias)
{
    run(Change{Action::RemoveAlias, alias});
}

void RoomInfoNotifier::setPowerLevel(const QString &userId, qint64 level, qint64 current)
{
    // Choosing the level the member already has sends no request and shows no snack bar.
    if (level != current)
        run(Change{Action::PowerLevel, userId, level});
}

void RoomInfoNotifier::kick(const QString &userId)
{
    run(Change{Action::Kick, userId});
}

void RoomInfoNotifier::ban(const QString &userId)
{
    run(Change{Action::Ban, userId});
}

void RoomInfoNotifier::unban(const QString &userId)
{
    run(Change{Action::Unban, userId});
}

void RoomInfoNotifier::leave()
{
    if (!m_room)
        return;
    leaveQuietly(m_room);
}

RoomInfoNotifier::ChangeTexts RoomInfoNotifier::textsFor(const Change &change) const
{
    const QString &subject = change.text;
    // For the member actions the subject is a user id, and its display name goes into the success
    // text; for the others this value is unused.
    const QString name = memberName(subject);
    switch (change.action) {
    case Action::Name:
        // The empty success text means no snack bar: the sheet shows the new value itself once the
        // room's state changes. The same holds for topic and avatar.
        return {QString(), QStringLiteral("Failed to set room name: "), QStringLiteral("Failed to update name: ")};
    case Action::Topic:
        return {QString(), QStringLiteral("Failed to set room topic: "), QStringLiteral("Failed to update topic: ")};
    case Action::Avatar:
        return {QString(), QStringLiteral("Failed to change room avatar: "), QStringLiteral("Failed to change avatar: ")};
    case Action::AddAlias:
        return {QStringLiteral("Added alias ") + subject, QStringLiteral("Failed to add alias: "), QStringLiteral("Failed to add alias: ")};
    case Action::RemoveAlias:
        return {QStringLiteral("Removed alias ") + subject, QStringLiteral("Failed to remove alias: "),
                QStringLiteral("Failed to remove alias: ")};
    case Action::PowerLevel:
        // The final true asks for a new member load after success, because this change alters the
        // stored rows; kick, ban and unban do likewise.
        return {QStringLiteral("Set ") + name + QStringLiteral(" to ") + room_info_rules::powerLevelLabel(change.level),
                QStringLiteral("Failed to change power level for ") + subject + QStringLiteral(": "),
                QStringLiteral("Failed to change power level: "), true};
    case Action::Kick:
        return {QStringLiteral("Kicked ") + name, QStringLiteral("Failed to kick ") + subject + QStringLiteral(": "),
                QStringLiteral("Failed to kick user: "), true};
    case Action::Ban:
        return {QStringLiteral("Banned ") + name, QStringLiteral("Failed to ban ") + subject + QStringLiteral(": "),
                QStringLiteral("Failed to ban user: "), true};
    case Action::Unban:
        return {QStringLiteral("Unbanned ") + name, QStringLiteral("Failed to unban ") + subject + QStringLiteral(": "),
                QStringLiteral("Failed to unban user: "), true};
    }
    return {};
}

QCoro::Task<> RoomInfoNotifier::run(Change change)
{
    if (!m_room || !m_client)
        co_return;
    QPointer<RoomInfoNotifier> self(this);
    // Composed before the request: afterwards the notifier may be gone, and the log still needs
    // its text.
    const ChangeTexts said = textsFor(change);
    try {
        // The action uses no member of this object, so the request runs to its end even when the
        // sheet is closed during it.
        co_await perform(*m_room, m_client, change);
        if (!self)
            co_return;
        if (!said.success.isEmpty())
            Q_EMIT snackBarRequested(said.success);
        if (said.reloadMembers)
            loadMembers();
    } catch (const AliasListingFailed &error) {
        // The main change did happen here, so the snack bar joins the success text and the reason,
        // as in "Added alias #a:b, but it could not be listed in the room: ...".
        const QString reason = QString::fromUtf8(error.what());
        const bool added = change.action == Action::AddAlias;
        logger.warning((added ? QStringLiteral("Failed to list alias ") : QStringLiteral("Failed to unlist alias ")) + change.text
                       + QStringLiteral(": ") + reason);
        if (self)
            Q_EMIT snackBarRequested(said.success + (added ? QStringLiteral(", but it could not be listed in the room: ")
                                                           : QStringLiteral(", but it is still listed in the room: "))
                                     + reason);
    } catch (...) {
        const QString error = describeException(std::current_exception());
        // Logged before the check for this object, so a failure after the sheet has closed still
        // leaves a trace.
        logger.warning(said.warning + error);
        if (self)
            Q_EMIT snackBarRequested(said.failure + error);
    }
}

// Aliases are listed in the room's "m.room.canonical_alias" too, so that the
// sheet shows what was added or removed.
QCoro::Task<> RoomInfoNotifier::perform(matrix::Room &room, ClientPtr client, Change change)
{
    // The references to the room and its admin object are valid only while the room lives, so this
    // is tested after a first request and before they are used again.
    QPointer<matrix::Room> guard(&room);
    matrix::RoomAdmin &admin = room.admin();
    // Sent back unchanged with the alternatives, since the two are set together.
    const QString canonical = room.state().canonicalAlias();
    QStringList alternatives = room.state().altAliases();
    switch (change.action) {
    case Action::Name:
        co_await admin.setName(change.text);
        break;
    case Action::Topic:
        co_await admin.setTopic(change.text);
        break;
    case Action::Avatar: {
        // Reads the file before anything is sent; if that throws, neither the upload nor the
        // avatar change takes place.
        ProfilePicture picture = profilePictureFrom(change.file.toLocalFile());
        const QString mxc = co_await client->media().upload(std::move(picture.data), picture.fileName, picture.mimeType);
        if (!guard)
            throw std::runtime_error("the room is gone");
        // Two steps: the upload yields an mxc address, and just that address is stored in the
        // room.
        co_await admin.setAvatar(mxc);
        break;
    }
    case Action::AddAlias:
        // Creating comes first, so that a refused alias is not listed in the room.
        co_await client->createAlias(change.text, room.id());
        if (!guard)
            throw std::runtime_error("the room is gone");
        // An alias that is already listed, as alternative or as canonical one, needs no new state
        // event.
        if (!alternatives.contains(change.text) && change.text != canonical) {
            alternatives.append(change.text);
            // The alias exists once created; a failed listing is said as such.
            co_await listAliases(admin, canonical, alternatives);
        }
        break;
    case Action::RemoveAlias:
        // Deleted before it is unlisted; if the deletion fails, the exception skips the listing,
        // which stays as it was.
        co_await client->deleteAlias(change.text);
        if (!guard)
            throw std::runtime_error("the room is gone");
        // The alias is gone once deleted; a listing left behind is said as such.
        if (alternatives.removeAll(change.text) > 0)
            co_await listAliases(admin, canonical, alternatives);
        break;
    case Action::PowerLevel:
        co_await admin.setPowerLevel(change.text, change.level);
        break;
    case Action::Kick:
        co_await admin.kick(change.text);
        break;
    case Action::Ban:
        co_await admin.ban(change.text);
        break;
    case Action::Unban:
        co_await admin.unban(change.text);
        break;
    }
}

} // namespace ostrel
