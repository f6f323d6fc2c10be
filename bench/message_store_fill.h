#pragma once

// Message cache and full-text index rows for the benchmarks: generated
// bodies (a few common words, a long tail of rare ones) and a writer that
// stores them with bare prepared statements, as fast as SQLite allows.

#include "database/database.h"

#include <QCoro/QCoroTask>
#include <QRandomGenerator>
#include <QStringList>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>

namespace ostrel::bench {

constexpr int kRooms = 500;

inline void check(int status, sqlite3 *db)
{
    if (status != SQLITE_OK && status != SQLITE_DONE && status != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

inline void bindText(sqlite3_stmt *statement, int index, const QByteArray &text)
{
    sqlite3_bind_text(statement, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
}

// One generated message, as the index stores it.
struct GeneratedMessage
{
    QByteArray eventId;
    QByteArray roomId;
    QByteArray account;
    QByteArray sender;
    QByteArray body;
    qint64 sentAt = 0; // Unix seconds
};

// The same sequence of messages in every run: 20 common words make 40% of
// all words, 5,000 pseudo-words the rest, and "zephyr" is in about one
// message of 20,000.
class MessageGenerator
{
public:
    MessageGenerator() : m_words(vocabulary()) {}

    GeneratedMessage next()
    {
        QStringList body;
        for (int w = 0, count = 6 + int(m_random.bounded(15)); w < count; ++w) {
            const quint32 pick = m_random.bounded(1000);
            body.append(pick < 400 ? m_words.at(int(m_random.bounded(20)))
                                   : m_words.at(20 + int(m_random.bounded(quint32(m_words.size() - 21)))));
        }
        if (m_random.bounded(20000) == 0)
            body.append(QStringLiteral("zephyr"));
        m_timestamp += 1 + m_random.bounded(60);
        return {"$event" + QByteArray::number(m_count++),
                "!room" + QByteArray::number(m_random.bounded(kRooms)) + ":example.org",
                "@user" + QByteArray::number(m_random.bounded(3)) + ":example.org",
                "Sender " + QByteArray::number(m_random.bounded(50)),
                body.join(QLatin1Char(' ')).toUtf8(),
                m_timestamp};
    }

private:
    static QStringList vocabulary()
    {
        QStringList words{"hello", "meeting", "tomorrow", "project", "budget", "report", "quarterly", "lunch", "coffee", "deploy",
                          "release", "review", "thanks", "please", "the", "and", "with", "for", "today", "weekend"};
        QRandomGenerator random(7);
        const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
        while (words.size() < 5000) {
            QString word;
            for (int i = 0, length = 3 + int(random.bounded(7)); i < length; ++i)
                word.append(letters.at(random.bounded(26)));
            words.append(word);
        }
        words.append(QStringLiteral("zephyr"));
        return words;
    }

    QStringList m_words;
    QRandomGenerator m_random{42};
    qint64 m_timestamp = 1'600'000'000;
    int m_count = 0;
};

// Writes messages into the program's tables of an existing file (cache row,
// index row and the index's rowid map) with prepared statements, in
// transactions of `batch` rows.
class BareIndexWriter
{
public:
    BareIndexWriter(const QString &path, int batch) : m_batch(batch)
    {
        check(sqlite3_open(path.toUtf8().constData(), &m_db), m_db);
        prepare("INSERT OR REPLACE INTO cached_messages (event_id, room_id, account_user_id, sender_user_id, sender_display_name, "
                "type, message_type, body, origin_server_ts) VALUES (?, ?, ?, ?, ?, 'm.room.message', 'm.text', ?, ?)",
                &m_cache);
        prepare("INSERT INTO message_search_index (rowid, event_id, room_id, account_user_id, sender_display_name, body, room_token) "
                "VALUES (?, ?, ?, ?, ?, ?, ?)",
                &m_index);
        prepare("INSERT OR REPLACE INTO message_search_rowids (event_id, fts_rowid) VALUES (?, ?)", &m_rowids);
    }

    ~BareIndexWriter()
    {
        if (m_pending)
            check(sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr), m_db);
        for (sqlite3_stmt *statement : {m_cache, m_index, m_rowids})
            sqlite3_finalize(statement);
        sqlite3_close(m_db);
    }

    void write(const GeneratedMessage &m)
    {
        if (m_pending == 0)
            check(sqlite3_exec(m_db, "BEGIN", nullptr, nullptr, nullptr), m_db);
        bindText(m_cache, 1, m.eventId);
        bindText(m_cache, 2, m.roomId);
        bindText(m_cache, 3, m.account);
        bindText(m_cache, 4, "@sender:example.org");
        bindText(m_cache, 5, m.sender);
        bindText(m_cache, 6, m.body);
        sqlite3_bind_int64(m_cache, 7, m.sentAt);
        step(m_cache);

        // Every generated message has a second of its own.
        sqlite3_bind_int64(m_index, 1, indexKeyBase(m.sentAt));
        bindText(m_index, 2, m.eventId);
        bindText(m_index, 3, m.roomId);
        bindText(m_index, 4, m.account);
        bindText(m_index, 5, m.sender);
        bindText(m_index, 6, m.body);
        bindText(m_index, 7, indexRoomToken(QString::fromUtf8(m.roomId)).toUtf8());
        step(m_index);

        bindText(m_rowids, 1, m.eventId);
        sqlite3_bind_int64(m_rowids, 2, sqlite3_last_insert_rowid(m_db));
        step(m_rowids);

        if (++m_pending == m_batch) {
            check(sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr), m_db);
            m_pending = 0;
        }
    }

private:
    void prepare(const char *sql, sqlite3_stmt **statement) { check(sqlite3_prepare_v2(m_db, sql, -1, statement, nullptr), m_db); }

    void step(sqlite3_stmt *statement)
    {
        check(sqlite3_step(statement), m_db);
        sqlite3_reset(statement);
    }

    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_cache = nullptr;
    sqlite3_stmt *m_index = nullptr;
    sqlite3_stmt *m_rowids = nullptr;
    int m_batch;
    int m_pending = 0;
};

// A new file with the program's schema and no rows.
inline void createSchema(const QString &path)
{
    OstrelDatabase schema(path);
    QCoro::waitFor(schema.messagesDao().getIndexedCount());
    schema.close();
}

// A new file with the program's schema and `count` generated messages.
inline void createFilled(const QString &path, int count)
{
    createSchema(path);
    BareIndexWriter writer(path, 10'000);
    MessageGenerator generator;
    for (int i = 0; i < count; ++i)
        writer.write(generator.next());
}

} // namespace ostrel::bench
