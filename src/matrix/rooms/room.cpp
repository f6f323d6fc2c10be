/*
 * Keeps one room's live data in step with sync, the store and local changes. The apply...()
 * methods take a sync update, change the members, fill a delta for the store and then announce
 * what differs; the displayed name is derived, so callers take it before a change and compare it
 * afterwards. A restored room begins with a summary, and loadDetails() adds the rest without
 * overwriting newer data. The open count decides whether the timeline may be trimmed and details
 * dropped. Coroutines that use the room after a wait first check that it still exists.
 */
#include "matrix/rooms/room.h"

#include "matrix/api/room_requests.h"
#include "matrix/client/client_context.h"
#include "matrix/errors/matrix_error.h"
#include "matrix/rooms/room_admin.h"
#include "matrix/sending/room_sender.h"

#include <QPointer>
#include <QSet>

#include <algorithm>

namespace ostrel::matrix {

namespace {

// Bounds only the names worked out from the member list; heroes named by the server are not cut.
constexpr int maxComputedHeroes = 5;

// Receipts of other threads are left out because m_receipts has a single slot for each type and
// user, which they would overwrite.
bool isMainTimeline(const Receipt &receipt)
{
    return receipt.threadId.isEmpty() || receipt.threadId == QLatin1String("main");
}

// `names` must not be empty, and `others` counts everybody but the own user, the named ones
// included. Alice and Bob with 5 others give "Alice, Bob and 3 others", with 2 "Alice and Bob";
// Alice alone with 3 gives "Alice and 2 others". The last branch is thus reached with two names or
// more.
QString joinNames(const QStringList &names, qint64 others)
{
    if (names.size() == 1 && others <= 1)
        return names.first();
    if (others > names.size())
        return QStringLiteral("%1 and %2 others").arg(names.join(QLatin1String(", "))).arg(others - names.size());
    QStringList leading = names;
    const QString last = leading.takeLast();
    return QStringLiteral("%1 and %2").arg(leading.join(QLatin1String(", ")), last);
}

// Whether a send can come back after a restart as a message to retry: one
// shown as a row of its own, whose content is complete (a file's upload
// done). Reactions and edits act on their target and are not kept.
bool keptWhenUnsent(const RoomEvent &echo)
{
    if (echo.sendState == SendState::Sent)
        return false;
    if (echo.type == QLatin1String("m.sticker"))
        return true;
    if (echo.type != QLatin1String("m.room.message"))
        return false;
    const std::optional<Relation> relation = echo.relation();
    if (relation && relation->type == RelationType::Replace)
        return false;
    static const QStringList media{QStringLiteral("m.image"), QStringLiteral("m.file"), QStringLiteral("m.video"),
                                   QStringLiteral("m.audio")};
    // A finished upload has its address in "url", or in "file" when it was encrypted. Without
    // either there is nothing to send again.
    return !media.contains(echo.msgtype()) || echo.content.contains(QLatin1String("url"))
        || echo.content.contains(QLatin1String("file"));
}

} // namespace

Room::Room(QString roomId, ClientContext &context, QObject *parent)
    : QObject(parent)
    , m_id(std::move(roomId))
    , m_context(context)
    , m_timeline(new Timeline(*this, this))
    , m_sender(std::make_unique<RoomSender>(*this, context))
    , m_admin(std::make_unique<RoomAdmin>(*this, context))
{
    // Connected for the room's whole life, so the stored list of unsent messages follows every
    // announced change of the pending events.
    connect(m_timeline, &Timeline::pendingChanged, this, &Room::storeUnsent);
}

// Defined here because the unique pointers need the full types of RoomSender and RoomAdmin, which
// the header only declares.
Room::~Room() = default;

void Room::storeUnsent()
{
    if (!m_context.store)
        return;
    QList<RoomEvent> unsent;
    const QList<RoomEvent> &pending = m_timeline->pendingEvents();
    // Walked from the back, so the stored list runs opposite to pendingEvents(). restore() passes
    // the events to addPending() in this stored order.
    for (auto echo = pending.crbegin(); echo != pending.crend(); ++echo) {
        if (keptWhenUnsent(*echo))
            unsent.append(*echo);
    }
    // An empty list is written only when the store may still hold an earlier one, which it then
    // clears. Rooms that never had an unsent message cause no write.
    if (unsent.isEmpty() && !m_hasStoredUnsent)
        return;
    m_hasStoredUnsent = !unsent.isEmpty();
    m_context.store->writeUnsent(m_id, std::move(unsent));
}

QString Room::displayName() const
{
    const QString name = m_state.name();
    if (!name.isEmpty())
        return name;
    const QString alias = m_state.canonicalAlias();
    if (!alias.isEmpty())
        return alias;
    const QString heroes = heroesName();
    return heroes.isEmpty() ? QStringLiteral("Empty Room") : heroes;
}

// Gives an empty string when nobody but the own user is known, which displayName() turns into its
// last fallback.
QString Room::heroesName() const
{
    QStringList heroIds = m_heroes;
    if (heroIds.isEmpty()) {
        for (const RoomMember &member : m_state.members()) {
            const bool present = member.membership == Membership::Join || member.membership == Membership::Invite;
            if (present && member.userId != m_context.userId)
                heroIds.append(member.userId);
        }
        // Sorting before the cut picks the same people each time, whatever order the members come
        // in.
        std::sort(heroIds.begin(), heroIds.end());
        heroIds = heroIds.mid(0, maxComputedHeroes);
    }
    if (heroIds.isEmpty())
        return QString();
    QStringList names;
    for (const QString &id : std::as_const(heroIds))
        names.append(memberDisplayName(id));
    // The counts include the own user, hence the -1: 4 joined and 1 invited leave 4 others, so two
    // heroes are followed by "and 2 others". With both counts at 0 the names found are taken as
    // everyone.
    const qint64 others = m_joinedCount + m_invitedCount > 0 ? m_joinedCount + m_invitedCount - 1 : names.size();
    return joinNames(names, others);
}

QString Room::directChatPartner() const
{
    return m_context.directChatPartners.value(m_id);
}

QString Room::shownAvatarUrl() const
{
    const QString own = m_state.avatarUrl();
    const QString partner = directChatPartner();
    // The room's own picture wins; outside a direct chat there is nothing else to show.
    if (!own.isEmpty() || partner.isEmpty())
        return own;
    const std::optional<RoomMember> member = m_state.member(partner);
    return member ? member->avatarUrl : QString();
}

QString Room::memberDisplayName(const QString &userId) const
{
    const std::optional<RoomMember> member = m_state.member(userId);
    return member && !member->displayName.isEmpty() ? member->displayName : userId;
}

QList<Receipt> Room::receipts(const QString &type) const
{
    return m_receipts.value(type).values();
}

std::optional<Receipt> Room::receipt(const QString &userId, const QString &type) const
{
    // Held in a local so that the iterator below points into a map that stays alive.
    const auto byUser = m_receipts.value(type);
    const auto found = byUser.constFind(userId);
    return found == byUser.cend() ? std::nullopt : std::optional<Receipt>(*found);
}

QString Room::fullyReadEventId() const
{
    return m_accountData.value(QStringLiteral("m.fully_read")).value(QLatin1String("event_id")).toString();
}

QCoro::Task<void> Room::loadDetails()
{
    // Without a store there is nothing to load.
    if (m_detailsLoaded || !m_context.store)
        co_return;
    // The room may be deleted while the store reads. The guard tells afterwards, and the shared
    // pointer keeps the store alive until the read is done.
    QPointer<Room> self(this);
    const std::shared_ptr<ClientStore> store = m_context.store;
    QCoro::Task<RoomDetails> reading = store->loadRoomDetails(m_id);
    const RoomDetails details = co_await std::move(reading);
    // Two calls may both get past the first check and wait together; whichever ends second finds
    // the details loaded and leaves them alone.
    if (self && !m_detailsLoaded)
        applyStoredDetails(details);
}

void Room::dropDetailsIfClosed()
{
    // Dropping is allowed only when the store can give the details back. An invite is excluded
    // because restore() treats its state as whole, with no later load.
    if (m_openCount > 0 || !m_detailsLoaded || !m_context.store || m_membership == Membership::Invite)
        return;
    m_state.dropMembersExcept(peopleNamedWhileClosed());
    m_receipts.clear();
    // Makes the next loadDetails() read the store again. Until then receipts() has only what sync
    // brings in the meantime.
    m_detailsLoaded = false;
}

QSet<QString> Room::peopleNamedWhileClosed() const
{
    QSet<QString> people(m_heroes.cbegin(), m_heroes.cend());
    people.insert(m_context.userId);
    for (const RoomEvent &event : m_timeline->events()) {
        people.insert(event.sender);
        // A membership event can concern someone other than its sender, as when one user invites
        // another, and both need a name.
        if (event.type == QLatin1String("m.room.member") && event.stateKey)
            people.insert(*event.stateKey);
    }
    return people;
}

QStringList Room::peopleToName() const
{
    QStringList unnamed;
    for (const QString &userId : peopleNamedWhileClosed()) {
        // An empty id, such as that of an own user not yet set, names nobody and is skipped.
        if (!userId.isEmpty() && !m_state.member(userId))
            unnamed.append(userId);
    }
    return unnamed;
}

void Room::applyStoredDetails(const RoomDetails &details)
{
    // Set before any signal goes out, so a handler that asks hasDetails() gets the new answer.
    m_detailsLoaded = true;
    const QString nameBefore = displayName();
    QSet<QString> changed;
    for (const RoomEvent &event : details.state) {
        // What sync brought since the store was read is newer.
        if (event.stateKey && !m_state.event(event.type, *event.stateKey) && m_state.apply(event))
            changed.insert(event.type);
    }
    QList<Receipt> receipts;
    for (const Receipt &receipt : details.receipts) {
        // A receipt already held came by sync after the store was written, so the stored one must
        // not replace it.
        if (!m_receipts.value(receipt.type).contains(receipt.userId))
            receipts.append(receipt);
    }
    applyReceipts(receipts);
    announceState(changed, nameBefore);
}

QCoro::Task<void> Room::open()
{
    // Counted before the wait, so that the room is already open for dropDetailsIfClosed() and
    // trimIfClosed() while its details load.
    ++m_openCount;
    QPointer<Room> self(this);
    co_await loadDetails();
    if (!self)
        co_return;
    // The ids are collected first because retryDecryption() replaces events in the very list this
    // loop walks.
    QStringList encrypted;
    for (const RoomEvent &event : m_timeline->events()) {
        if (event.type == QLatin1String("m.room.encrypted"))
            encrypted.append(event.eventId);
    }
    retryDecryption(encrypted);
}

void Room::close()
{
    // The check keeps a surplus close() from taking the count below 0. After two open() calls the
    // first close() leaves 1 and trims nothing; the second one trims.
    if (m_openCount > 0 && --m_openCount == 0)
        trimIfClosed();
}

void Room::trimIfClosed()
{
    // Called after sync updates as well, as those can push a closed room's timeline past its
    // window.
    if (m_openCount == 0)
        m_timeline->trimToNewest(closedWindow, m_restartToken);
}

QCoro::Task<QList<RoomEvent>> Room::fetchStored(QString eventId, int limit)
{
    if (!m_context.store)
        co_return QList<RoomEvent>();
    // The store and the id are copied into the coroutine, so nothing after the wait touches the
    // room and no guard is needed.
    const std::shared_ptr<ClientStore> store = m_context.store;
    const QString roomId = m_id;
    try {
        QCoro::Task<QList<RoomEvent>> reading = store->loadEventsBefore(roomId, eventId, limit);
        co_return co_await std::move(reading);
    } catch (const MatrixError &error) {
        // The server still has the history.
        qWarning("cannot read the stored history of %s: %s", qPrintable(roomId), qPrintable(error.message()));
    }
    co_return QList<RoomEvent>();
}

QCoro::Task<QString> Room::fetchStoredHistoryToken()
{
    // As in fetchStored(), a missing store and a failed read both give an empty result instead of
    // an error.
    if (!m_context.store)
        co_return QString();
    const std::shared_ptr<ClientStore> store = m_context.store;
    const QString roomId = m_id;
    try {
        QCoro::Task<QString> reading = store->loadHistoryToken(roomId);
        co_return co_await std::move(reading);
    } catch (const MatrixError &error) {
        qWarning("cannot read the stored history token of %s: %s", qPrintable(roomId), qPrintable(error.message()));
    }
    co_return QString();
}

void Room::storeChangedEvents(const QList<RoomEvent> &events)
{
    if (events.isEmpty() || !m_context.store)
        return;
    // Only the changed events are filled in; the write carries nothing about state, summary or
    // timeline order.
    StoredRoomDelta delta;
    delta.roomId = m_id;
    delta.changedEvents = events;
    StoreBatch batch;
    batch.rooms.append(std::move(delta));
    m_context.store->write(std::move(batch));
}

QCoro::Task<std::optional<RoomEvent>> Room::fetchEvent(QString eventId)
{
    if (std::optional<RoomEvent> loaded = m_timeline->find(eventId))
        co_return loaded;
    QPointer<Room> self(this);
    const std::shared_ptr<ClientStore> store = m_context.store;
    std::optional<RoomEvent> found = co_await store->loadEvent(m_id, eventId);
    if (!self)
        co_return found;
    if (!found) {
        // Requests end (cancelled) before the room goes away.
        try {
            found = co_await room_requests::event(m_context.transport, m_id, eventId);
        } catch (const MatrixError &error) {
            // 404 means the server has no such event, which gives an empty result. Other errors go
            // on to the caller.
            if (error.httpStatus() != 404)
                throw;
        }
    }
    if (!found)
        co_return found;
    // An event from the store or the server may still be encrypted, whereas one found in the
    // timeline was returned above as it stands.
    co_return prepareEvent(*found);
}

QCoro::Task<room_requests::MessagesPage> Room::fetchHistory(QString from, int limit, RequestScope *scope)
{
    // Hands on the request's task directly, without waiting for it here.
    return room_requests::messagesBackwards(m_context.transport, m_id, std::move(from), limit, scope);
}

// The place where end-to-end encryption decrypts events.
RoomEvent Room::prepareEvent(RoomEvent event)
{
    if (event.type != QLatin1String("m.room.encrypted") || !m_context.crypto)
        return event;
    // An event that cannot be decrypted comes back unchanged. Its type is then still
    // "m.room.encrypted", by which retryDecryption() recognises the failure.
    return m_context.crypto->decrypt(event).value_or(event);
}

void Room::retryDecryption(const QStringList &eventIds)
{
    QList<RoomEvent> decrypted;
    for (const QString &eventId : eventIds) {
        const std::optional<RoomEvent> event = m_timeline->find(eventId);
        if (!event || event->type != QLatin1String("m.room.encrypted"))
            continue;
        const RoomEvent prepared = prepareEvent(*event);
        // A changed type shows that decryption worked. The event is written to the store only if
        // the timeline really took the replacement.
        if (prepared.type != event->type && m_timeline->replaceEvent(prepared))
            decrypted.append(prepared);
    }
    storeChangedEvents(decrypted);
}

void Room::applyHistoryState(const QList<RoomEvent> &state)
{
    // State from history is older than what the room holds, so only members not yet known are
    // taken from it.
    fillInMembers(state);
}

void Room::fillInMembers(const QList<RoomEvent> &events)
{
    QList<RoomEvent> unknown;
    for (const RoomEvent &event : events) {
        if (event.type == QLatin1String("m.room.member") && event.stateKey && !m_state.member(*event.stateKey))
            unknown.append(event);
    }
    applyMemberEvents(unknown);
}

void Room::applyMemberEvents(const QList<RoomEvent> &events)
{
    const QString nameBefore = displayName();
    QSet<QString> changed;
    applyState(events, changed);
    announceState(changed, nameBefore);
}

void Room::setMembership(Membership membership)
{
    // The early return keeps the signal to real changes, since each sync update of a joined room
    // comes through here.
    if (membership == m_membership)
        return;
    m_membership = membership;
    Q_EMIT membershipChanged();
}

void Room::applyState(const QList<RoomEvent> &events, QSet<QString> &changedTypes)
{
    for (const RoomEvent &event : events) {
        // State stays as long as the room: it gets memory of its own rather
        // than pinning that of the sync's parse.
        if (m_state.applyUnshared(event))
            changedTypes.insert(event.type);
    }
}

void Room::applyTimeline(const JoinedRoomUpdate &update, QSet<QString> &changedTypes, StoredRoomDelta &delta)
{
    QList<RoomEvent> timelineState;
    for (const RoomEvent &event : update.timeline) {
        if (event.isState())
            timelineState.append(event);
    }
    // The batch's state goes in before its events are appended, so member names are up to date by
    // the time the events arrive.
    applyState(timelineState, changedTypes);
    delta.state.append(timelineState);
    // Stored as shown, decrypted ones included, so that no restart decrypts them again.
    delta.timeline = m_timeline->appendSyncBatch(update.timeline, update.limited, update.prevBatch);
    // Redactions run after the append, so one that arrives in the same batch as its target still
    // finds it. An event can live in both the timeline and the state, and each copy is redacted
    // and recorded for the store.
    for (const RoomEvent &event : update.timeline) {
        if (event.type != QLatin1String("m.room.redaction"))
            continue;
        if (std::optional<RoomEvent> redacted = m_timeline->applyRedaction(event))
            delta.changedEvents.append(*redacted);
        if (std::optional<RoomEvent> redactedState = m_state.redact(event)) {
            changedTypes.insert(redactedState->type);
            delta.state.append(*redactedState);
        }
    }
    // A limited batch leaves a gap after the events held so far, so the stored timeline cannot
    // simply be continued.
    delta.resetTimeline = update.limited;
    // An empty token keeps the previous one, which trimIfClosed() still passes to the timeline.
    if (!update.prevBatch.isEmpty()) {
        delta.prevBatch = update.prevBatch;
        m_restartToken = update.prevBatch;
    }
}

void Room::applySummary(const RoomSummaryUpdate &summary)
{
    // A summary brings only what changed: an absent field means the old value stands, while a
    // present but empty hero list clears the old heroes.
    if (summary.heroes)
        m_heroes = *summary.heroes;
    if (summary.joinedMemberCount)
        m_joinedCount = *summary.joinedMemberCount;
    if (summary.invitedMemberCount)
        m_invitedCount = *summary.invitedMemberCount;
}

void Room::applyReceipts(const QList<Receipt> &receipts)
{
    bool changed = false;
    for (const Receipt &receipt : receipts) {
        if (!isMainTimeline(receipt))
            continue;
        // Creates an empty slot for a new user, which then differs from the receipt and is filled.
        // Several changes in one call still give a single signal.
        Receipt &slot = m_receipts[receipt.type][receipt.userId];
        if (slot.eventId != receipt.eventId || slot.timestamp != receipt.timestamp) {
            slot = receipt;
            changed = true;
        }
    }
    if (changed)
        Q_EMIT receiptsChanged();
}

void Room::applyTyping(const QStringList &userIds)
{
    // The list replaces the old one whole; an empty list means that nobody is typing any more.
    if (userIds == m_typing)
        return;
    m_typing = userIds;
    Q_EMIT typingChanged();
}

void Room::applyAccountData(const QList<AccountDataEvent> &events)
{
    for (const AccountDataEvent &event : events)
        setLocalAccountData(event.type, event.content);
}

void Room::setLocalAccountData(const QString &type, const QJsonObject &content)
{
    // The contains() check matters for a first content that is an empty object: value() gives the
    // same for an unknown type, and the content would be neither kept nor announced.
    if (m_accountData.contains(type) && m_accountData.value(type) == content)
        return;
    m_accountData.insert(type, content);
    Q_EMIT accountDataChanged(type);
}

void Room::setLocalUnreadCounts(UnreadCounts counts)
{
    if (counts == m_unread)
        return;
    m_unread = counts;
    Q_EMIT unreadCountsChanged();
}

void Room::announceState(const QSet<QString> &changedTypes, const QString &nameBefore)
{
    for (const QString &type : changedTypes)
        Q_EMIT stateChanged(type);
    // Compares the finished name, so a change in a hero's display name or in the counts is noticed
    // as much as a new room name.
    if (displayName() != nameBefore)
        Q_EMIT displayNameChanged();
}

void Room::applyJoined(const JoinedRoomUpdate &update, StoredRoomDelta &delta)
{
    // Taken before the invite's state is cleared, otherwise the comparison at the end would start
    // from the wrong name.
    const QString nameBefore = displayName();
    // Must come before setMembership(), which overwrites the old membership this test depends on.
    if (m_membership == Membership::Invite) {
        // The stripped state of the invite gives way to the full state.
        m_state.clear();
        delta.replaceState = true;
    }
    setMembership(Membership::Join);
    delta.membership = membershipName(Membership::Join);
    QSet<QString> changed;
    applyState(update.state, changed);
    // Assigned before applyTimeline(), which appends the timeline's own state events. The other
    // way round, they would be lost from the delta.
    delta.state = update.state;
    applyTimeline(update, changed, delta);
    applySummary(update.summary);
    delta.heroes = update.summary.heroes;
    delta.joinedMemberCount = update.summary.joinedMemberCount;
    delta.invitedMemberCount = update.summary.invitedMemberCount;
    if (update.unreadCounts)
        setLocalUnreadCounts(*update.unreadCounts);
    delta.unreadCounts = update.unreadCounts;
    if (update.typingUserIds)
        applyTyping(*update.typingUserIds);
    applyReceipts(update.receipts);
    // Filtered as in applyReceipts(), so the store gets no thread receipts that the room itself
    // ignores.
    std::copy_if(update.receipts.cbegin(), update.receipts.cend(), std::back_inserter(delta.receipts), isMainTimeline);
    applyAccountData(update.accountData);
    delta.accountData = update.accountData;
    // Waits until the summary is in, because heroes and member counts take part in the name.
    announceState(changed, nameBefore);
    trimIfClosed();
}

void Room::applyInvited(const InvitedRoomUpdate &update, StoredRoomDelta &delta)
{
    const QString nameBefore = displayName();
    // applyJoined() later relies on this membership to know that the state held came from an
    // invite.
    setMembership(Membership::Invite);
    delta.membership = membershipName(Membership::Invite);
    QSet<QString> changed;
    applyState(update.inviteState, changed);
    delta.state = update.inviteState;
    announceState(changed, nameBefore);
}

void Room::applyLeft(const LeftRoomUpdate &update, StoredRoomDelta &delta)
{
    const QString nameBefore = displayName();
    setMembership(Membership::Leave);
    delta.membership = membershipName(Membership::Leave);
    QSet<QString> changed;
    applyState(update.state, changed);
    // Borrows the joined form to reuse applyTimeline(). Only the id and the events are carried
    // over; the other fields keep their defaults.
    JoinedRoomUpdate asJoined;
    asJoined.roomId = update.roomId;
    asJoined.timeline = update.timeline;
    applyTimeline(asJoined, changed, delta);
    delta.state.append(update.state);
    announceState(changed, nameBefore);
    trimIfClosed();
}

void Room::restore(const StoredRoom &stored)
{
    // The members are set directly, without the setters, so restoring the summary sends none of
    // the room's own change signals.
    m_membership = membershipFromName(stored.membership);
    for (const RoomEvent &event : stored.state)
        m_state.apply(event);
    m_heroes = stored.heroes;
    m_joinedCount = stored.joinedMemberCount;
    m_invitedCount = stored.invitedMemberCount;
    m_unread = stored.unreadCounts;
    for (const AccountDataEvent &data : stored.accountData)
        m_accountData.insert(data.type, data.content);
    // An invite's state is restored whole; a joined room's summary only.
    m_detailsLoaded = m_membership == Membership::Invite;
    // Needed at once: a restored room is closed, and its first trim passes this token on.
    m_restartToken = stored.prevBatch;
    m_timeline->restore(stored.timeline, stored.prevBatch);
    // What was still on its way when the program ended never arrived as
    // far as this device knows: it comes back failed, to be retried (with
    // its transaction id, so the server keeps one copy) or dropped.
    // One that the server's copy in the store shows arrived is done.
    QSet<QString> arrived;
    for (const RoomEvent &event : stored.timeline)
        arrived.insert(event.transactionId());
    m_hasStoredUnsent = !stored.unsent.isEmpty();
    for (RoomEvent echo : stored.unsent) {
        // Skipping it avoids showing the message twice, once from the server and once as a failed
        // send.
        if (arrived.contains(echo.transactionId()))
            continue;
        echo.sendState = SendState::Failed;
        m_timeline->addPending(echo);
    }
    // When every stored message turned out to have arrived, the pending list is empty while the
    // store still holds the old entries. With m_hasStoredUnsent set, storeUnsent() writes the
    // empty list and clears them.
    if (m_hasStoredUnsent && m_timeline->pendingEvents().isEmpty())
        storeUnsent();
}

} // namespace ostrel::matrix
