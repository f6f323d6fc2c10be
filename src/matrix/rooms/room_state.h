#pragma once

#include "matrix/events/room_event.h"
#include "matrix/rooms/power_levels.h"

#include <QMap>
#include <QSet>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace ostrel::matrix {

enum class Membership { Join, Invite, Leave, Ban, Knock, Unknown };

Membership membershipFromName(const QString &name);
QString membershipName(Membership membership);

struct RoomMember
{
    QString userId;
    Membership membership = Membership::Unknown;
    QString displayName; // empty when the member has none
    QString avatarUrl;   // mxc address, empty when none
    QString reason;

    // The display name, else the user id.
    QString name() const { return displayName.isEmpty() ? userId : displayName; }
};

// A child of a space ("m.space.child" with at least one "via" server).
struct SpaceChild
{
    QString roomId;
    QStringList via;
    QString order;
    bool suggested = false;
};

// The current state of a room: the latest state event per (type, state key),
// with typed readers of the events the program uses.
class RoomState
{
public:
    // Applies one state event; false when it changes nothing.
    bool apply(const RoomEvent &event);
    // As apply, for an event of a sync's parse, which the state outlives: it
    // keeps a copy that shares no memory with the parse, made only when the
    // event changes the state.
    bool applyUnshared(const RoomEvent &event);
    // Redacts the current state event that `redaction` names; the redacted
    // event, or nothing when no current state event has that id.
    std::optional<RoomEvent> redact(const RoomEvent &redaction);
    void clear() { m_events.clear(); }
    // Lets go of the member events of every user but `kept`.
    void dropMembersExcept(const QSet<QString> &kept);

    std::optional<RoomEvent> event(const QString &type, const QString &stateKey = QString()) const;
    QJsonObject content(const QString &type, const QString &stateKey = QString()) const;
    QList<RoomEvent> events() const;
    QList<RoomEvent> eventsOfType(const QString &type) const;

    QString name() const;
    QString topic() const;
    QString avatarUrl() const;
    QString canonicalAlias() const;
    QStringList altAliases() const;
    std::optional<QString> encryptionAlgorithm() const;
    QString roomType() const; // "m.space" for a space, empty for a room
    QString roomVersion() const;
    QStringList creators() const;
    QStringList pinnedEvents() const;
    QList<SpaceChild> spaceChildren() const;
    PowerLevels powerLevels() const;
    std::optional<RoomMember> member(const QString &userId) const;
    QList<RoomMember> members() const;

private:
    // Whether `event` is a state event that differs from the one held.
    bool changedBy(const RoomEvent &event) const;
    void hold(const RoomEvent &event);

    // Maps, not hashes: a hash sets aside room for dozens of its large values
    // at its first insert, and most types hold one or two events.
    QMap<QString, QMap<QString, RoomEvent>> m_events;
};

RoomMember memberFromEvent(const RoomEvent &event);

} // namespace ostrel::matrix
