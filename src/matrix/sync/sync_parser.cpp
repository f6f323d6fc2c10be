/*
 * Turns a sync body into values in one of two ways. When the layout can be scanned, the members
 * outside "rooms" are parsed first, then the rooms are filtered, sorted and parsed apart by
 * several threads, with source texts attached to state and timeline events; any other body is
 * parsed whole. Both results pass the size limits last, because an event is measured by its source
 * text where it has one. The background entry runs the same work on one shared worker thread.
 */
#include "matrix/sync/sync_parser.h"

#include "matrix/errors/matrix_error.h"
#include "matrix/rooms/room_id.h"
#include "matrix/store/parallel_for.h"
#include "matrix/store/store_worker.h"
#include "matrix/sync/sync_layout.h"
#include "matrix/transport/http_transport.h"

#include <QJsonDocument>

#include <algorithm>
#include <variant>
#include <vector>

namespace ostrel::matrix {

namespace {

// A large answer's rooms are parsed by several threads, each taking at
// least about this much of the answer: a few large rooms are shared out as
// well as many small ones.
constexpr qsizetype bytesPerThread = 256 * 1024;

using Section = SyncLayout::Section;
using ParsedRoom = std::variant<JoinedRoomUpdate, InvitedRoomUpdate, LeftRoomUpdate>;

// Created by the first call and shared by the later ones; C++ runs this initialisation once even
// when several threads arrive together.
WorkerThread &parsingThread()
{
    static WorkerThread thread;
    return thread;
}

QJsonObject roomObject(const SyncLayout::RoomText &room)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(room.text, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw MatrixError::parse(QStringLiteral("the sync answer's room %1 is not a JSON object: %2")
                                     .arg(room.roomId, error.errorString()));
    return document.object();
}

// Gives each event its text, when the texts match the events one to one.
void attachSources(QList<RoomEvent> &events, const QList<QByteArray> &texts)
{
    // Events and texts are paired by position alone, so with unequal counts an event could get
    // another's text. The counts agree when both sides leave out the same non-object entries.
    if (events.size() != texts.size())
        return;
    for (qsizetype i = 0; i < events.size(); ++i)
        events[i].sourceJson = texts.at(i);
}

template <typename Update>
Update withSources(Update update, const QByteArray &roomText)
{
    const RoomEventTexts texts = scanRoomEventTexts(roomText);
    attachSources(update.state, texts.state);
    attachSources(update.timeline, texts.timeline);
    return update;
}

ParsedRoom parseRoom(const SyncLayout::RoomText &room)
{
    const QJsonObject object = roomObject(room);
    switch (room.section) {
    case Section::Join:
        return withSources(parseJoinedRoom(room.roomId, object), room.text);
    case Section::Leave:
        return withSources(parseLeftRoom(room.roomId, object), room.text);
    // Invite state gets no source text here.
    case Section::Invite:
        break;
    }
    return parseInvitedRoom(room.roomId, object);
}

std::vector<ParsedRoom> parseRooms(const QList<SyncLayout::RoomText> &rooms)
{
    // Sized ahead so that each index is written by its own call, which needs no lock and keeps the
    // order of `rooms`.
    std::vector<ParsedRoom> parsed(rooms.size());
    qsizetype bytes = 0;
    for (const SyncLayout::RoomText &room : rooms)
        bytes += room.text.size();
    // Bytes per thread divided by the average room size: 100 rooms of 1 MiB in total give 100 *
    // 262144 / 1048576 = 25 rooms. The lower bound of 1 avoids a division by zero when there are
    // no rooms.
    const qsizetype roomsPerThread = rooms.size() * bytesPerThread / std::max<qsizetype>(bytes, 1);
    parallelFor(rooms.size(), roomsPerThread, [&](qsizetype i) { parsed[i] = parseRoom(rooms.at(i)); });
    return parsed;
}

// The rooms in the order a parsed JSON object gives them: by section, then
// by id, and of an id repeated in a section the last one.
void orderAsParsed(QList<SyncLayout::RoomText> &rooms)
{
    const auto before = [](const SyncLayout::RoomText &a, const SyncLayout::RoomText &b) {
        return a.section != b.section ? a.section < b.section : a.roomId < b.roomId;
    };
    // Must be stable: repeats of an id have to stay in the order sent for the last one to win
    // below.
    std::stable_sort(rooms.begin(), rooms.end(), before);
    QList<SyncLayout::RoomText> unique;
    unique.reserve(rooms.size());
    for (qsizetype i = 0; i < rooms.size(); ++i) {
        // Sorted neighbours of which the first is not before the second have the same section and
        // id. For the joined ids A, A, B the first A is dropped, the second A and B stay.
        const bool repeatedLater = i + 1 < rooms.size() && !before(rooms.at(i), rooms.at(i + 1));
        if (!repeatedLater)
            unique.append(std::move(rooms[i]));
    }
    rooms = std::move(unique);
}

SyncResponse parseLaidOut(SyncLayout layout)
{
    // Throws on a missing token before the work on any room begins.
    SyncResponse response = parseSyncResponse(jsonAnswer(layout.rest));
    // Done before parsing, so that malformed text under an invalid id cannot fail the whole
    // answer.
    layout.rooms.removeIf([](const SyncLayout::RoomText &room) { return !isValidRoomId(room.roomId); });
    orderAsParsed(layout.rooms);
    for (ParsedRoom &room : parseRooms(layout.rooms)) {
        if (auto *joined = std::get_if<JoinedRoomUpdate>(&room))
            response.joined.append(std::move(*joined));
        else if (auto *invited = std::get_if<InvitedRoomUpdate>(&room))
            response.invited.append(std::move(*invited));
        else
            response.left.append(std::move(std::get<LeftRoomUpdate>(room)));
    }
    return response;
}

qsizetype sizeOf(const RoomEvent &event)
{
    // Without a source text only the compact content counts, not the type, sender or other
    // members.
    return event.sourceJson.isEmpty() ? QJsonDocument(event.content).toJson(QJsonDocument::Compact).size() : event.sourceJson.size();
}

// Drops the events larger than one may be, and any beyond what is left of
// `budget` (the bytes of state the room may still take).
void keepWithinBounds(QList<RoomEvent> &events, qsizetype *budget = nullptr)
{
    events.removeIf([&](const RoomEvent &event) {
        const qsizetype size = sizeOf(event);
        if (size > maxRoomEventBytes)
            return true;
        if (!budget)
            return false;
        // An event that does not fit leaves the budget as it is, so a smaller one after it may
        // still be kept: with 10 KiB left, 12 KiB is dropped and a following 4 KiB is kept,
        // leaving 6 KiB.
        if (size > *budget)
            return true;
        *budget -= size;
        return false;
    });
}

template <typename Update>
void keepRoomWithinBounds(Update &room)
{
    // A fresh budget for each room; the timeline has only the limit on single events.
    qsizetype stateBudget = maxRoomStateBytes;
    keepWithinBounds(room.state, &stateBudget);
    keepWithinBounds(room.timeline);
}

SyncResponse withinBounds(SyncResponse response)
{
    for (JoinedRoomUpdate &room : response.joined)
        keepRoomWithinBounds(room);
    for (LeftRoomUpdate &room : response.left)
        keepRoomWithinBounds(room);
    for (InvitedRoomUpdate &room : response.invited) {
        qsizetype stateBudget = maxRoomStateBytes;
        keepWithinBounds(room.inviteState, &stateBudget);
    }
    return response;
}

} // namespace

SyncResponse parseSyncBody(const QByteArray &body)
{
    std::optional<SyncLayout> layout = scanSyncLayout(body);
    if (!layout)
        return withinBounds(parseSyncResponse(jsonAnswer(body)));
    return withinBounds(parseLaidOut(std::move(*layout)));
}

QCoro::Task<SyncResponse> parseSyncInBackground(QByteArray body)
{
    return parsingThread().run([body = std::move(body)] { return parseSyncBody(body); });
}

} // namespace ostrel::matrix
