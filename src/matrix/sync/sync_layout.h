#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace ostrel::matrix {

// Where the rooms of a /sync body lie, found without parsing it, so that the
// rooms can be parsed apart (and at the same time) and each room event keeps
// the text the server sent for it.
struct SyncLayout
{
    enum class Section { Join, Invite, Leave };

    struct RoomText
    {
        Section section;
        QString roomId;
        QByteArray text; // the room's object
    };

    // The body without "rooms": a JSON object of its other members.
    QByteArray rest;
    // In the order sent.
    QList<RoomText> rooms;
};

// The layout of a body whose top level is an object and whose rooms of
// "join", "invite" and "leave" are objects under plain (unescaped) ids;
// nothing for any other body, which is then parsed whole. Only the structure
// is checked here: the parts are checked when they are parsed.
std::optional<SyncLayout> scanSyncLayout(const QByteArray &body);

// The texts of a room's "state" and "timeline" events, objects only, in the
// order sent; empty lists when the room's text cannot be read.
struct RoomEventTexts
{
    QList<QByteArray> state;
    QList<QByteArray> timeline;
};
RoomEventTexts scanRoomEventTexts(const QByteArray &roomText);

} // namespace ostrel::matrix
