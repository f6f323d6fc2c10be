// Local message search over a cache of 1,000,000 messages: the program's path
// (MessagesDao::searchMessages: sanitising, the worker thread, reading the
// rows back on the event loop) against the same FTS5 statement run directly
// with the SQLite C API on the same file, in the same run. Prints the ratio
// of the two for each query (medians of wall-clock time, with the spread);
// the goal is at most 1.5.
//
// The file is built once per run in a temporary directory (the schema by the
// program, the rows by bulk inserts: building it is not what is measured), or
// at the path in OSTREL_BENCH_DATABASE, which later runs then reuse.
// Run by hand: bench_message_search [--benchmark_filter=...]

#include "database/database.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QCoro/QCoroTask>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

using namespace ostrel;

namespace {

constexpr int kMessages = 1'000'000;
constexpr int kRooms = 500;
constexpr int kBatch = 10'000;

constexpr int kIterations = 20;
constexpr int kRepetitions = 9;

const char *const kQueries[] = {"hello", "meeting tomorrow", "zephyr", "proj", "quarterly report budget"};

QStringList vocabulary()
{
    QStringList words{"hello", "meeting", "tomorrow", "project", "budget", "report", "quarterly", "lunch", "coffee", "deploy",
                      "release", "review", "thanks", "please", "the", "and", "with", "for", "today", "weekend"};
    // A long tail of pseudo-words, each rare on its own.
    QRandomGenerator random(7);
    const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyz");
    while (words.size() < 5000) {
        QString word;
        for (int i = 0, length = 3 + int(random.bounded(7)); i < length; ++i)
            word.append(letters.at(random.bounded(26)));
        words.append(word);
    }
    words.append(QStringLiteral("zephyr")); // one rare word, used by a few messages
    return words;
}

void check(int status, sqlite3 *db)
{
    if (status != SQLITE_OK && status != SQLITE_DONE && status != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

void bindText(sqlite3_stmt *statement, int index, const QByteArray &text)
{
    sqlite3_bind_text(statement, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
}

// Fills cached_messages and message_search_index with kMessages rows.
void fill(const QString &path)
{
    sqlite3 *db = nullptr;
    check(sqlite3_open(path.toUtf8().constData(), &db), db);
    sqlite3_stmt *cache = nullptr;
    sqlite3_stmt *index = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO cached_messages (event_id, room_id, account_user_id, sender_user_id, sender_display_name, "
                             "type, message_type, body, origin_server_ts) VALUES (?, ?, ?, ?, ?, 'm.room.message', 'm.text', ?, ?)",
                             -1, &cache, nullptr),
          db);
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO message_search_index (event_id, room_id, account_user_id, sender_display_name, body) "
                             "VALUES (?, ?, ?, ?, ?)",
                             -1, &index, nullptr),
          db);

    const QStringList words = vocabulary();
    QRandomGenerator random(42);
    qint64 timestamp = 1'600'000'000;
    for (int i = 0; i < kMessages; ++i) {
        if (i % kBatch == 0)
            check(sqlite3_exec(db, i ? "COMMIT; BEGIN" : "BEGIN", nullptr, nullptr, nullptr), db);
        QStringList body;
        for (int w = 0, count = 6 + int(random.bounded(15)); w < count; ++w) {
            // Common words often, the long tail otherwise; "zephyr" almost never.
            const quint32 pick = random.bounded(1000);
            body.append(pick < 400 ? words.at(int(random.bounded(20))) : words.at(20 + int(random.bounded(quint32(words.size() - 21)))));
        }
        if (random.bounded(20000) == 0)
            body.append(QStringLiteral("zephyr"));
        timestamp += 1 + random.bounded(60);
        const QByteArray eventId = "$event" + QByteArray::number(i);
        const QByteArray room = "!room" + QByteArray::number(random.bounded(kRooms)) + ":example.org";
        const QByteArray account = "@user" + QByteArray::number(random.bounded(3)) + ":example.org";
        const QByteArray sender = "Sender " + QByteArray::number(random.bounded(50));
        const QByteArray text = body.join(QLatin1Char(' ')).toUtf8();

        bindText(cache, 1, eventId);
        bindText(cache, 2, room);
        bindText(cache, 3, account);
        bindText(cache, 4, "@sender:example.org");
        bindText(cache, 5, sender);
        bindText(cache, 6, text);
        sqlite3_bind_int64(cache, 7, timestamp);
        check(sqlite3_step(cache), db);
        sqlite3_reset(cache);

        bindText(index, 1, eventId);
        bindText(index, 2, room);
        bindText(index, 3, account);
        bindText(index, 4, sender);
        bindText(index, 5, text);
        check(sqlite3_step(index), db);
        sqlite3_reset(index);
    }
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    sqlite3_finalize(cache);
    sqlite3_finalize(index);
    sqlite3_close(db);
}

// The program's statement, run directly: prepared once, rows stepped and read.
class RawSearch
{
public:
    explicit RawSearch(const QString &path)
    {
        sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READONLY, nullptr);
        check(sqlite3_prepare_v2(m_db,
                                 "SELECT fts.event_id, fts.room_id, fts.account_user_id, fts.sender_display_name, fts.body, "
                                 "cm.origin_server_ts FROM message_search_index fts LEFT JOIN cached_messages cm "
                                 "ON cm.event_id = fts.event_id WHERE message_search_index MATCH ? GROUP BY fts.event_id "
                                 "ORDER BY cm.origin_server_ts DESC LIMIT ? OFFSET ?",
                                 -1, &m_statement, nullptr),
              m_db);
    }
    ~RawSearch()
    {
        sqlite3_finalize(m_statement);
        sqlite3_close(m_db);
    }

    int run(const QByteArray &expression, int limit)
    {
        bindText(m_statement, 1, expression);
        sqlite3_bind_int(m_statement, 2, limit);
        sqlite3_bind_int(m_statement, 3, 0);
        int rows = 0;
        while (sqlite3_step(m_statement) == SQLITE_ROW) {
            for (int column = 0; column < 5; ++column)
                benchmark::DoNotOptimize(sqlite3_column_text(m_statement, column));
            benchmark::DoNotOptimize(sqlite3_column_int64(m_statement, 5));
            ++rows;
        }
        sqlite3_reset(m_statement);
        return rows;
    }

private:
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_statement = nullptr;
};

// Prints each run, then for every query the ratio of the program's median
// wall-clock time to the raw statement's, with the spread of each side.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const auto &run : runs) {
            if (run.run_type == Run::RT_Iteration)
                m_times[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const
    {
        std::printf("\nprogram / raw FTS5 wall-clock time, medians of %d repetitions (goal: at most 1.5)\n", kRepetitions);
        for (const char *query : kQueries) {
            const auto program = m_times.find(std::string("program/") + query);
            const auto raw = m_times.find(std::string("raw/") + query);
            if (program == m_times.end() || raw == m_times.end())
                continue;
            const Summary programTimes = summarise(program->second);
            const Summary rawTimes = summarise(raw->second);
            std::printf("  %-26s %.3f   (program %.0f us, spread %.0f-%.0f; raw %.0f us, spread %.0f-%.0f)\n", query,
                        programTimes.median / rawTimes.median, programTimes.median, programTimes.low, programTimes.high,
                        rawTimes.median, rawTimes.low, rawTimes.high);
        }
    }

private:
    struct Summary
    {
        double median, low, high;
    };

    static Summary summarise(std::vector<double> times)
    {
        std::sort(times.begin(), times.end());
        const size_t middle = times.size() / 2;
        const double median = times.size() % 2 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
        return {median, times.front(), times.back()};
    }

    // Time per iteration of each repetition, by benchmark name.
    std::map<std::string, std::vector<double>> m_times;
};

// Both sides alike: wall-clock time (the program's query waits for its
// worker thread, so CPU time would miss it), the same fixed iterations and
// repetitions, interleaved so that drift in the machine's load hits both.
void measureAlike(benchmark::internal::Benchmark *benchmark)
{
    benchmark->Unit(benchmark::kMicrosecond)->UseRealTime()->Iterations(kIterations)->Repetitions(kRepetitions)
        ->ReportAggregatesOnly(false);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Repetitions of the two sides take turns unless the command line says otherwise.
    std::vector<char *> arguments(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave);
    int count = int(arguments.size());
    benchmark::Initialize(&count, arguments.data());

    QTemporaryDir dir;
    const QString kept = qEnvironmentVariable("OSTREL_BENCH_DATABASE");
    const QString path = kept.isEmpty() ? dir.filePath(QStringLiteral("ostrel_app.sqlite")) : kept;
    if (!QFileInfo::exists(path)) {
        OstrelDatabase schema(path);
        QCoro::waitFor(schema.messagesDao().getIndexedCount());
        schema.close();
        std::printf("Filling %d messages in %s...\n", kMessages, qPrintable(path));
        std::fflush(stdout);
        fill(path);
    }

    OstrelDatabase database(path);
    RawSearch raw(path);
    for (const char *query : kQueries) {
        const QString text = QString::fromUtf8(query);
        benchmark::RegisterBenchmark((std::string("program/") + query).c_str(), [&database, text](benchmark::State &state) {
            size_t hits = 0;
            for (auto _ : state)
                hits = QCoro::waitFor(database.messagesDao().searchMessages(text)).size();
            state.counters["hits"] = double(hits);
        })->Apply(measureAlike);
        benchmark::RegisterBenchmark((std::string("raw/") + query).c_str(), [&raw, text](benchmark::State &state) {
            const QByteArray expression = sanitizeFtsQuery(text).toUtf8();
            int hits = 0;
            for (auto _ : state)
                hits = raw.run(expression, 50);
            state.counters["hits"] = hits;
        })->Apply(measureAlike);
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
