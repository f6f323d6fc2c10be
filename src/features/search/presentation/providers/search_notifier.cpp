/*
 * Drives the global search from typed text to one published state. updateQuery marks the state as
 * searching and starts the pause timer; performSearch then gathers rooms, local hits and server
 * hits in one answer. Every state goes through publish, which updates the room list, the message
 * model and the properties together. The sequence number ties a running search to the text it was
 * started for.
 */
#include "features/search/presentation/providers/search_notifier.h"

#include "core/utils/logger.h"

#include <QSet>

namespace ostrel {

namespace {

const Logger &log()
{
    static const Logger logger(QStringLiteral("SearchProviders"));
    return logger;
}

} // namespace

// The room list starts as an empty object, so roomResults has something to offer before the first
// search.
SearchNotifier::SearchNotifier(SearchSources sources, QObject *parent)
    : QObject(parent), m_sources(std::move(sources)), m_roomResults(new RoomListNotifier({}, this))
{
    m_pause.setSingleShot(true);
    m_pause.setInterval(kPause);
    connect(&m_pause, &QTimer::timeout, this, [this] { performSearch(m_pending, m_sequence); });
}

void SearchNotifier::updateQuery(const QString &text)
{
    ++m_sequence;
    m_pause.stop();
    m_pending = text.trimmed();
    if (m_pending.isEmpty()) {
        publish({});
        return;
    }
    // Starting from a copy of the current state keeps the former hits and rooms on view while the
    // new search is pending.
    SearchState pending = m_state;
    pending.query = text;
    pending.isSearching = true;
    publish(std::move(pending));
    m_pause.start();
}

void SearchNotifier::clear()
{
    // Raising the number keeps a search that is already waiting from filling the cleared state
    // again.
    ++m_sequence;
    m_pause.stop();
    publish({});
}

QList<OstrelRoomSummary> SearchNotifier::matchingRooms(const QString &text) const
{
    QList<OstrelRoomSummary> rooms;
    for (const auto &room : m_sources.rooms())
        if (room.displayName.contains(text, Qt::CaseInsensitive))
            rooms.append(room);
    return rooms;
}

QCoro::Task<> SearchNotifier::performSearch(QString text, quint64 sequence)
{
    QPointer<SearchNotifier> self(this);
    log().fine(QStringLiteral("Search started"));
    // Rooms are matched before the first wait, but appear only with the final answer.
    SearchState answer{.query = text, .roomResults = matchingRooms(text)};

    try {
        auto local = m_sources.local(text);
        answer.messageResults = co_await std::move(local);
    } catch (const std::exception &error) {
        log().warning(QStringLiteral("FTS search failed"), QString::fromUtf8(error.what()));
    }
    // The null test must come first: m_sequence is a member and may be read only while the object
    // exists.
    if (!self || sequence != m_sequence)
        co_return;

    try {
        auto server = m_sources.server(text);
        const auto serverHits = co_await std::move(server);
        // Local hits win over server hits with the same event id: local A, B and server B, C give
        // A, B, C. Only local ids are collected, so the server's hits are not compared with each
        // other.
        QSet<QString> localIds;
        for (const auto &hit : answer.messageResults)
            localIds.insert(hit.eventId);
        for (const auto &hit : serverHits)
            if (!localIds.contains(hit.eventId))
                answer.messageResults.push_back(hit);
    } catch (const std::exception &error) {
        log().warning(QStringLiteral("Server search failed"), QString::fromUtf8(error.what()));
    }
    if (!self || sequence != m_sequence)
        co_return;
    publish(std::move(answer));
}

void SearchNotifier::publish(SearchState state)
{
    // The list object is replaced only when the rooms differ, so a state that merely turns to
    // searching leaves it in place.
    if (state.roomResults != m_state.roomResults || !m_roomResults) {
        // Deletion waits for the event loop, because users of the old list learn of its
        // replacement only through stateChanged below.
        if (m_roomResults)
            m_roomResults->deleteLater();
        m_roomResults = new RoomListNotifier(state.roomResults, this);
    }
    m_state = std::move(state);
    // The model is filled before the signal, so listeners find it in step with the state.
    m_messageModel.setResults(m_state.messageResults);
    Q_EMIT stateChanged();
}

} // namespace ostrel
