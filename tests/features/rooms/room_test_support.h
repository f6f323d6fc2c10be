/*
 * Builds the JSON of a sync answer from small pieces and provides a client to go with it. Single
 * events come from the event helpers, a JoinedRoom collects them into its state, timeline and
 * account data, and syncAnswer wraps a list of such rooms into one answer. Events of state are
 * sent by ownUserId, while a message names its sender, so a test can tell its own messages from
 * those of others.
 */
#pragma once

// A Matrix client fed with hand-written sync answers, for the room list's
// tests: no server, a real store file.

#include "matrix/client/matrix_client.h"
#include "matrix/store/client_store.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <memory>

namespace ostrel::test {

inline const QString ownUserId = QStringLiteral("@me:localhost");

inline QJsonObject stateEvent(const QString &type, const QJsonObject &content, const QString &stateKey = {})
{
    // Shared by all callers in the program, so event ids never repeat: "$state1", "$state2" and so
    // on. The timestamp is the same for each state event; only messages carry a time of the
    // caller's choosing.
    static int counter = 0;
    return {{"type", type}, {"state_key", stateKey}, {"sender", ownUserId}, {"content", content},
            {"event_id", QStringLiteral("$state%1").arg(++counter)}, {"origin_server_ts", 1000}};
}

// Has no state_key, which is what sets a message apart from a state event.
inline QJsonObject messageEvent(const QString &eventId, const QString &sender, qint64 ts, const QJsonObject &content,
                                const QString &type = QStringLiteral("m.room.message"))
{
    return {{"type", type}, {"sender", sender}, {"content", content}, {"event_id", eventId}, {"origin_server_ts", ts}};
}

inline QJsonObject textContent(const QString &body)
{
    return {{"msgtype", "m.text"}, {"body", body}};
}

// One joined room of a sync answer.
struct JoinedRoom
{
    QString roomId;
    QJsonArray state;
    QJsonArray timeline;
    qint64 notificationCount = 0;
    qint64 highlightCount = 0;
    QJsonArray accountData;
};

inline QJsonObject syncAnswer(const QList<JoinedRoom> &rooms, const QJsonObject &invites = {},
                              const QJsonArray &accountData = {}, const QString &nextBatch = QStringLiteral("s1"))
{
    QJsonObject joined;
    for (const JoinedRoom &room : rooms) {
        // Keyed by room id, so of two entries for the same room only the later one remains.
        // "limited" is false: the timeline has no gap before it.
        joined.insert(room.roomId, QJsonObject{
            {"state", QJsonObject{{"events", room.state}}},
            {"timeline", QJsonObject{{"events", room.timeline}, {"limited", false}}},
            {"unread_notifications", QJsonObject{{"notification_count", room.notificationCount},
                                                 {"highlight_count", room.highlightCount}}},
            {"account_data", QJsonObject{{"events", room.accountData}}},
        });
    }
    return {{"next_batch", nextBatch},
            {"rooms", QJsonObject{{"join", joined}, {"invite", invites}}},
            {"account_data", QJsonObject{{"events", accountData}}}};
}

// A client over a store file of its own, never logged in.
class OfflineClient
{
public:
    OfflineClient()
    {
        // Blocks until the store is open. m_dir is declared last but already exists here, since
        // members are constructed before the constructor's body runs.
        std::shared_ptr<matrix::ClientStore> store =
            QCoro::waitFor(matrix::ClientStore::open(m_dir.filePath(QStringLiteral("store.sqlite")), QStringLiteral("test")));
        // Leaves the deletion to the event loop, so dropping the last reference inside one of the
        // client's own signals does not destroy it in the middle of the call.
        client = std::shared_ptr<matrix::MatrixClient>(new matrix::MatrixClient(QStringLiteral("test"), store),
                                                       [](matrix::MatrixClient *c) { c->deleteLater(); });
    }

    std::shared_ptr<matrix::MatrixClient> client;

private:
    QTemporaryDir m_dir;
};

} // namespace ostrel::test
