#pragma once

#include "core/utils/logger.h"
#include "features/search/domain/message_search_result.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace ostrel {

class ProviderContainer;

// Where one in-room search looks: the local index, and the homeserver's
// search of room events when the room may be searched there (`server` is
// empty otherwise).
struct RoomSearchSources
{
    std::function<QCoro::Task<std::vector<MessageSearchResult>>(QString)> local;
    std::function<QCoro::Task<QList<matrix::RoomEvent>>(QString)> server;
};

// For the room `roomId` through the current Matrix client: the account's
// local hits (every account's without a client), and the server only for a
// room the client does not know or one without encryption.
RoomSearchSources roomSearchSources(ProviderContainer &container, const QString &roomId);

// The in-room search bar's state: the query's hits in one room, local hits
// newest first and then the server's, searched 300 ms after the last change
// of the query, with a selected hit that the previous and next steps move
// without wrapping around. Every selection is announced (resultSelected),
// also when a step at either end selects the same hit again. Each search
// carries a sequence number: an answer that arrives after a newer change of
// the query is dropped.
class InRoomSearch : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString roomId READ roomId WRITE setRoomId NOTIFY roomIdChanged)
    Q_PROPERTY(int count READ count NOTIFY resultsChanged)
    // −1 while there are no hits.
    Q_PROPERTY(int currentIndex READ currentIndex NOTIFY resultsChanged)

public:
    static constexpr std::chrono::milliseconds kPause{300};

    explicit InRoomSearch(QObject *parent = nullptr);
    // With fixed sources (outside QML).
    InRoomSearch(std::function<RoomSearchSources()> sources, QObject *parent = nullptr);

    QString roomId() const { return m_roomId; }
    void setRoomId(const QString &roomId);
    int count() const { return int(m_results.size()); }
    int currentIndex() const { return m_currentIndex; }
    const std::vector<MessageSearchResult> &results() const { return m_results; }

    // At every change of the query field.
    Q_INVOKABLE void setQuery(const QString &text);
    Q_INVOKABLE void navigateUp() { step(-1); }
    Q_INVOKABLE void navigateDown() { step(1); }

Q_SIGNALS:
    void roomIdChanged();
    void resultsChanged();
    void resultSelected(const QString &eventId);

private:
    QCoro::Task<> performSearch(QString query, quint64 sequence);
    RoomSearchSources currentSources();
    void publish(std::vector<MessageSearchResult> results);
    void step(int delta);

    std::function<RoomSearchSources()> m_sources;
    QString m_roomId;
    QTimer m_pause;
    QString m_pending;
    std::vector<MessageSearchResult> m_results;
    int m_currentIndex = -1;
    quint64 m_sequence = 0;
    Logger m_log{QStringLiteral("InRoomSearchBar")};
};

} // namespace ostrel
