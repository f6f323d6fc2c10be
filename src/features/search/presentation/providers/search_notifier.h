#pragma once

#include "features/rooms/presentation/providers/room_list_provider.h"
#include "features/search/domain/message_search_result.h"
#include "features/search/presentation/models/message_search_result_model.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <functional>

namespace ostrel {

// What the global search answers.
struct SearchState
{
    // As typed while a search is pending; trimmed once answered.
    QString query;
    // Local hits, then the server's hits that the local ones lack.
    std::vector<MessageSearchResult> messageResults;
    QList<OstrelRoomSummary> roomResults;
    bool isSearching = false;
};

// Where the search looks. `server` answers the homeserver's hits for the
// rooms the local index cannot vouch for, none without a Matrix client.
struct SearchSources
{
    std::function<QList<OstrelRoomSummary>()> rooms;
    std::function<QCoro::Task<std::vector<MessageSearchResult>>(QString)> local;
    std::function<QCoro::Task<std::vector<MessageSearchResult>>(QString)> server;
};

// The global search: rooms by name, local hits across accounts and rooms,
// and the homeserver's hits for rooms without encryption or unknown to the
// client, published together after a 300 ms pause in typing. Each search
// carries a sequence number: one that ends after a newer one began publishes
// nothing. Failures are logged (never with the searched text) and leave
// their part of the hits empty.
class SearchNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString query READ query NOTIFY stateChanged)
    Q_PROPERTY(bool isSearching READ isSearching NOTIFY stateChanged)
    Q_PROPERTY(ostrel::MessageSearchResultModel *messageResults READ messageResults CONSTANT)
    Q_PROPERTY(ostrel::RoomListNotifier *roomResults READ roomResults NOTIFY stateChanged)

public:
    static constexpr std::chrono::milliseconds kPause{300};

    explicit SearchNotifier(SearchSources sources, QObject *parent = nullptr);

    const SearchState &state() const { return m_state; }
    const QString &query() const { return m_state.query; }
    bool isSearching() const { return m_state.isSearching; }
    MessageSearchResultModel *messageResults() { return &m_messageModel; }
    RoomListNotifier *roomResults() const { return m_roomResults; }

    // At each change of the search field's text.
    Q_INVOKABLE void updateQuery(const QString &text);
    Q_INVOKABLE void clear();

Q_SIGNALS:
    void stateChanged();

private:
    QCoro::Task<> performSearch(QString text, quint64 sequence);
    QList<OstrelRoomSummary> matchingRooms(const QString &text) const;
    void publish(SearchState state);

    SearchSources m_sources;
    SearchState m_state;
    MessageSearchResultModel m_messageModel;
    QPointer<RoomListNotifier> m_roomResults;
    QTimer m_pause;
    QString m_pending;
    // Bumped by every change of the text: a search publishes only while its
    // own number is still the newest.
    quint64 m_sequence = 0;
};

} // namespace ostrel
