/*
 * Holds a room's current state in a map of maps, by event type and then state key, and reads typed
 * values out of it. Incoming events must pass changedBy before hold stores them, and redact
 * rewrites a held event in place. The typed readers look the events up on each call and cache
 * nothing, so they reflect the last change at once. Missing events, absent fields and values of
 * the wrong JSON type come out as empty or default values, not as errors.
 */
#include "matrix/rooms/room_state.h"

#include <QJsonArray>

namespace ostrel::matrix {

namespace {

// Keeps the strings of a JSON array in order and skips other items: ["a", 5, "b"] gives "a" and
// "b". A value that is not an array gives an empty list.
QStringList textList(const QJsonValue &value)
{
    QStringList texts;
    for (const QJsonValue &item : value.toArray()) {
        if (item.isString())
            texts.append(item.toString());
    }
    return texts;
}

} // namespace

// The match is exact and case-sensitive. An unrecognised name, or the empty one that a missing
// field yields, becomes Unknown.
Membership membershipFromName(const QString &name)
{
    if (name == QLatin1String("join"))
        return Membership::Join;
    if (name == QLatin1String("invite"))
        return Membership::Invite;
    if (name == QLatin1String("leave"))
        return Membership::Leave;
    if (name == QLatin1String("ban"))
        return Membership::Ban;
    if (name == QLatin1String("knock"))
        return Membership::Knock;
    return Membership::Unknown;
}

// Unknown gives an empty string, so a name that was not recognised on reading cannot be recovered
// here.
QString membershipName(Membership membership)
{
    switch (membership) {
    case Membership::Join: return QStringLiteral("join");
    case Membership::Invite: return QStringLiteral("invite");
    case Membership::Leave: return QStringLiteral("leave");
    case Membership::Ban: return QStringLiteral("ban");
    case Membership::Knock: return QStringLiteral("knock");
    case Membership::Unknown: break;
    }
    return QString();
}

RoomMember memberFromEvent(const RoomEvent &event)
{
    const QJsonObject &content = event.content;
    RoomMember member{event.stateKey.value_or(QString()), membershipFromName(content.value(QLatin1String("membership")).toString()),
                      content.value(QLatin1String("displayname")).toString(), content.value(QLatin1String("avatar_url")).toString(),
                      content.value(QLatin1String("reason")).toString()};
    // A kick, ban or leave names nobody: who it was goes by the name and
    // picture held before.
    if ((member.membership == Membership::Leave || member.membership == Membership::Ban) && member.displayName.isEmpty()
        && member.avatarUrl.isEmpty()) {
        // This applies only when both fields are empty; a single one present in the event is taken
        // as it stands. For example, a ban without either, whose prev_content has the displayname
        // "Ann", gives a member named "Ann" with membership Ban. The reason still comes from the
        // ban itself.
        const QJsonObject before = event.unsignedData.value(QLatin1String("prev_content")).toObject();
        member.displayName = before.value(QLatin1String("displayname")).toString();
        member.avatarUrl = before.value(QLatin1String("avatar_url")).toString();
    }
    return member;
}

bool RoomState::changedBy(const RoomEvent &event) const
{
    // A state key may be empty and still mark a state event; only an absent one makes this a
    // non-state event, which is refused.
    if (!event.stateKey)
        return false;
    const auto byType = m_events.constFind(event.type);
    if (byType == m_events.cend())
        return true;
    const auto held = byType->constFind(*event.stateKey);
    // The id alone does not settle it: the same event with other content also counts as a change,
    // so a different form of a held event can replace it.
    return held == byType->cend() || held->eventId != event.eventId || held->content != event.content;
}

void RoomState::hold(const RoomEvent &event)
{
    // The state key is dereferenced unchecked, so callers must have had true from changedBy first.
    // Both maps create the entry when it is new, and an older event under the same key is
    // overwritten.
    m_events[event.type][*event.stateKey] = event;
}

bool RoomState::apply(const RoomEvent &event)
{
    if (!changedBy(event))
        return false;
    // Working on a copy leaves the caller's event with its source text.
    RoomEvent held = event;
    held.sourceJson.clear(); // written to the store by the sync that brought it
    hold(held);
    return true;
}

bool RoomState::applyUnshared(const RoomEvent &event)
{
    if (!changedBy(event))
        return false;
    // The maps' new keys come from the copy too.
    hold(event.unsharedCopy());
    return true;
}

void RoomState::dropMembersExcept(const QSet<QString> &kept)
{
    const auto members = m_events.find(QStringLiteral("m.room.member"));
    if (members == m_events.end())
        return;
    // Erasing invalidates the iterator, so the loop goes on from the one erase returns and
    // advances by itself only past kept members.
    for (auto member = members->begin(); member != members->end();)
        member = kept.contains(member.key()) ? std::next(member) : members->erase(member);
}

// The maps are keyed by type and state key, not by event id, so this searches all held events and
// stops at the first match. An event that is already redacted is passed over, so a repeated
// redaction returns nothing.
std::optional<RoomEvent> RoomState::redact(const RoomEvent &redaction)
{
    const QString targetId = redaction.redactedEventId();
    for (auto &byKey : m_events) {
        for (RoomEvent &event : byKey) {
            if (event.eventId == targetId && !event.isRedacted()) {
                event = redactedCopy(event, redaction);
                return event;
            }
        }
    }
    return std::nullopt;
}

std::optional<RoomEvent> RoomState::event(const QString &type, const QString &stateKey) const
{
    const auto byType = m_events.constFind(type);
    if (byType == m_events.cend())
        return std::nullopt;
    const auto found = byType->constFind(stateKey);
    if (found == byType->cend())
        return std::nullopt;
    // The caller gets a copy, which stays valid when the state changes later.
    return *found;
}

QJsonObject RoomState::content(const QString &type, const QString &stateKey) const
{
    const std::optional<RoomEvent> found = event(type, stateKey);
    return found ? found->content : QJsonObject();
}

// The order follows the sorted maps, by type and then state key, and says nothing about when the
// events were sent.
QList<RoomEvent> RoomState::events() const
{
    QList<RoomEvent> all;
    for (const auto &byKey : m_events)
        all.append(byKey.values());
    return all;
}

QList<RoomEvent> RoomState::eventsOfType(const QString &type) const
{
    return m_events.value(type).values();
}

QString RoomState::name() const
{
    return content(QStringLiteral("m.room.name")).value(QLatin1String("name")).toString();
}

QString RoomState::topic() const
{
    return content(QStringLiteral("m.room.topic")).value(QLatin1String("topic")).toString();
}

QString RoomState::avatarUrl() const
{
    return content(QStringLiteral("m.room.avatar")).value(QLatin1String("url")).toString();
}

QString RoomState::canonicalAlias() const
{
    return content(QStringLiteral("m.room.canonical_alias")).value(QLatin1String("alias")).toString();
}

QStringList RoomState::altAliases() const
{
    return textList(content(QStringLiteral("m.room.canonical_alias")).value(QLatin1String("alt_aliases")));
}

std::optional<QString> RoomState::encryptionAlgorithm() const
{
    const QJsonValue algorithm = content(QStringLiteral("m.room.encryption")).value(QLatin1String("algorithm"));
    // A room counts as encrypted here only with a non-empty algorithm string; an encryption event
    // without one gives nothing.
    if (!algorithm.isString() || algorithm.toString().isEmpty())
        return std::nullopt;
    return algorithm.toString();
}

QString RoomState::roomType() const
{
    return content(QStringLiteral("m.room.create")).value(QLatin1String("type")).toString();
}

QString RoomState::roomVersion() const
{
    const QString version = content(QStringLiteral("m.room.create")).value(QLatin1String("room_version")).toString();
    // The Matrix specification makes version "1" the default when the create event names none. A
    // state without a create event gets the same answer.
    return version.isEmpty() ? QStringLiteral("1") : version;
}

QStringList RoomState::creators() const
{
    const std::optional<RoomEvent> create = event(QStringLiteral("m.room.create"));
    if (!create)
        return {};
    // The sender of the create event comes first, followed by any additional creators the content
    // lists. This does not look at the room version.
    QStringList creators{create->sender};
    creators.append(textList(create->content.value(QLatin1String("additional_creators"))));
    return creators;
}

QStringList RoomState::pinnedEvents() const
{
    return textList(content(QStringLiteral("m.room.pinned_events")).value(QLatin1String("pinned")));
}

QList<SpaceChild> RoomState::spaceChildren() const
{
    QList<SpaceChild> children;
    // Children come in the order of their state keys, which are the child room ids. The "order"
    // field is only passed along, so sorting by it is left to the caller.
    for (const RoomEvent &event : eventsOfType(QStringLiteral("m.space.child"))) {
        const QStringList via = textList(event.content.value(QLatin1String("via")));
        if (via.isEmpty())
            continue; // a child without "via" has been removed
        children.append({event.stateKey.value_or(QString()), via,
                         event.content.value(QLatin1String("order")).toString(),
                         event.content.value(QLatin1String("suggested")).toBool()});
    }
    return children;
}

PowerLevels RoomState::powerLevels() const
{
    const std::optional<RoomEvent> levels = event(QStringLiteral("m.room.power_levels"));
    // The absence of a power-levels event is passed on as nullopt, which keeps it distinct from an
    // event with empty content. Using content() here would merge the two cases.
    return PowerLevels(levels ? std::optional<QJsonObject>(levels->content) : std::nullopt, creators(), roomVersion());
}

std::optional<RoomMember> RoomState::member(const QString &userId) const
{
    const std::optional<RoomEvent> found = event(QStringLiteral("m.room.member"), userId);
    return found ? std::optional<RoomMember>(memberFromEvent(*found)) : std::nullopt;
}

// Includes members of every membership, also those who left or were banned, as long as their
// events are held.
QList<RoomMember> RoomState::members() const
{
    QList<RoomMember> members;
    for (const RoomEvent &event : eventsOfType(QStringLiteral("m.room.member")))
        members.append(memberFromEvent(event));
    return members;
}

} // namespace ostrel::matrix
