// Local message search over a cache of 1,000,000 messages: the program's path
// (MessagesDao::searchMessages: sanitising, the worker thread, reading the
// rows back on the event loop) against the same FTS5 statement run directly
// with the SQLite C API on the same file, in the same run. Prints the ratio
// of the two for each query shape; the goal is at most 1.5, or within 1 ms
// where raw takes under 2 ms, and the common word's first page under 100 ms.
//
// Then the removal of one message (a redaction: MessagesDao::writeBatch)
// at 10,000 and at 1,000,000 indexed messages, and their ratio (goal: 1).
//
// The file is built once per run in a temporary directory (the schema by the
// program, the rows by bulk inserts: building it is not what is measured), or
// at the path in OSTREL_BENCH_DATABASE, which later runs then reuse (the
// removals take a few hundred of its messages away).
// Run by hand: bench_message_search [--benchmark_filter=...]

#include "bench_report.h"
#include "message_store_fill.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <vector>

using namespace ostrel;
using namespace ostrel::bench;

namespace {

constexpr int kMessages = 1'000'000;
constexpr int kSmallIndex = 10'000;
constexpr int kRemovals = 200;
// Each side of a ratio runs this many times; the ratio is of the medians.
constexpr int kRepetitions = 5;

struct QueryShape
{
    const char *name;
    const char *text;
    std::optional<QString> roomId;
};

const QueryShape kShapes[] = {
    {"common word", "hello", std::nullopt},
    {"rare word", "zephyr", std::nullopt},
    {"two words", "meeting tomorrow", std::nullopt},
    {"phrase", "meeting.tomorrow", std::nullopt},
    {"prefix", "proj", std::nullopt},
    {"short prefix", "th", std::nullopt},
    {"three words", "quarterly report budget", std::nullopt},
    {"room-filtered", "hello", QStringLiteral("!room7:example.org")},
};

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    const std::size_t middle = times.size() / 2;
    return times.size() % 2 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
}

// The program's statement, run directly: prepared once, rows stepped and read.
class RawSearch
{
public:
    RawSearch(const QString &path, std::optional<QString> roomId) : m_roomId(std::move(roomId))
    {
        sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READONLY, nullptr);
        const QByteArray sql = "SELECT fts.event_id, fts.room_id, fts.account_user_id, fts.sender_display_name, fts.body, "
                               "cm.origin_server_ts FROM (SELECT rowid AS fts_rowid, event_id, room_id, account_user_id, "
                               "sender_display_name, body FROM message_search_index WHERE message_search_index MATCH ? "
                               "ORDER BY rowid DESC LIMIT ?) fts LEFT JOIN cached_messages cm ON cm.event_id = fts.event_id "
                               "ORDER BY fts.fts_rowid DESC";
        check(sqlite3_prepare_v2(m_db, sql.constData(), -1, &m_statement, nullptr), m_db);
    }
    ~RawSearch()
    {
        sqlite3_finalize(m_statement);
        sqlite3_close(m_db);
    }

    // The program's match expression for the text, with its room term.
    QByteArray expression(const QString &text) const
    {
        const QString terms = sanitizeFtsQuery(text);
        if (!m_roomId)
            return terms.toUtf8();
        return QStringLiteral("(%1) AND (room_token : \"%2\")").arg(terms, indexRoomToken(*m_roomId)).toUtf8();
    }

    int run(const QByteArray &expression, int limit)
    {
        bindText(m_statement, 1, expression);
        sqlite3_bind_int(m_statement, 2, limit);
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
    std::optional<QString> m_roomId;
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_statement = nullptr;
};

// Prints each run, then the program/raw ratio of every query: of the median
// wall-clock times over the repetitions (both sides run the same number),
// with the spread of each side ((max - min) / median).
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const auto &run : runs)
            if (run.run_type == Run::RT_Iteration)
                m_times[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const
    {
        std::printf("\nprogram / raw FTS5 median time (goal: at most 1.5, or within 1 ms where raw is under 2 ms)\n");
        for (const QueryShape &shape : kShapes) {
            const auto program = m_times.find(std::string("program/") + shape.name);
            const auto raw = m_times.find(std::string("raw/") + shape.name);
            if (program == m_times.end() || raw == m_times.end())
                continue;
            const double ratio = median(program->second) / median(raw->second);
            std::printf("  %-16s %-26s ratio %.3f  (program %.0f us, spread %.2f; raw %.0f us, spread %.2f)\n", shape.name, shape.text,
                        ratio, median(program->second), spread(program->second), median(raw->second), spread(raw->second));
            const double rawMs = median(raw->second) / 1000.0;
            const double programMs = median(program->second) / 1000.0;
            bench::report(std::string("message search ") + shape.name + ": program / raw FTS5", ratio,
                          "at most 1.5, or within 1 ms where raw is under 2 ms",
                          ratio <= 1.5 || (rawMs < 2 && programMs - rawMs <= 1));
        }
    }

private:
    static double spread(const std::vector<double> &times)
    {
        const auto [low, high] = std::minmax_element(times.begin(), times.end());
        return (*high - *low) / median(times);
    }

    std::map<std::string, std::vector<double>> m_times;
};



// `count` event ids of messages still in the file at `path`, spread over
// all of them: a kept file has lost the ones earlier runs removed, and each
// side must remove messages that are there.
QStringList presentEventIds(const QString &path, int count)
{
    sqlite3 *db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt *total = nullptr;
    check(sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM cached_messages", -1, &total, nullptr), db);
    sqlite3_step(total);
    const qint64 rows = sqlite3_column_int64(total, 0);
    sqlite3_finalize(total);
    sqlite3_stmt *select = nullptr;
    check(sqlite3_prepare_v2(db, "SELECT event_id FROM cached_messages WHERE rowid % ?1 = 0 LIMIT ?2", -1, &select, nullptr), db);
    sqlite3_bind_int64(select, 1, std::max<qint64>(1, rows / count));
    sqlite3_bind_int(select, 2, count);
    QStringList ids;
    while (sqlite3_step(select) == SQLITE_ROW)
        ids.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(select, 0))));
    sqlite3_finalize(select);
    sqlite3_close(db);
    bench::requireCount("bench_message_search: messages to remove", ids.size(), count);
    return ids;
}

// The median time of removing one message, each a different one spread over
// the whole index, through the program's path.
double medianRemovalMicroseconds(const QString &path)
{
    const QStringList eventIds = presentEventIds(path, kRemovals);
    OstrelDatabase database(path);
    std::vector<double> times;
    for (const QString &eventId : eventIds) {
        QElapsedTimer timer;
        timer.start();
        QCoro::waitFor(database.messagesDao().writeBatch({.redactedIds = {eventId}}));
        times.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    return median(times);
}

void printRemovalRatio(const QString &largePath, const QTemporaryDir &dir)
{
    const QString smallPath = dir.filePath(QStringLiteral("small.sqlite"));
    createFilled(smallPath, kSmallIndex);
    const double atSmall = medianRemovalMicroseconds(smallPath);
    const double atLarge = medianRemovalMicroseconds(largePath);
    std::printf("\nremoval of one message at %d / at %d indexed messages (goal: 1)\n  ratio %.3f  (%.0f us / %.0f us)\n", kMessages,
                kSmallIndex, atLarge / atSmall, atLarge, atSmall);
    bench::reportCloseToOne("message search: removal at 1,000,000 / at 10,000 indexed", atLarge / atSmall, "1");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    QTemporaryDir dir;
    const QString kept = qEnvironmentVariable("OSTREL_BENCH_DATABASE");
    const QString path = kept.isEmpty() ? dir.filePath(QStringLiteral("ostrel_app.sqlite")) : kept;
    if (!QFileInfo::exists(path)) {
        std::printf("Filling %d messages in %s...\n", kMessages, qPrintable(path));
        std::fflush(stdout);
        createFilled(path, kMessages);
    }

    {
        OstrelDatabase database(path);
        std::vector<std::unique_ptr<RawSearch>> raws;
        for (const QueryShape &shape : kShapes) {
            const QString text = QString::fromUtf8(shape.text);
            const std::optional<QString> roomId = shape.roomId;
            benchmark::RegisterBenchmark((std::string("program/") + shape.name).c_str(), [&database, text, roomId](benchmark::State &state) {
                size_t hits = 0;
                for (auto _ : state)
                    hits = QCoro::waitFor(database.messagesDao().searchMessages(text, roomId)).size();
                state.counters["hits"] = double(hits);
            })->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(bench::samples(kRepetitions))->MinTime(bench::minimumSeconds());
            raws.push_back(std::make_unique<RawSearch>(path, roomId));
            benchmark::RegisterBenchmark((std::string("raw/") + shape.name).c_str(), [raw = raws.back().get(), text](benchmark::State &state) {
                const QByteArray expression = raw->expression(text);
                int hits = 0;
                for (auto _ : state)
                    hits = raw->run(expression, 50);
                state.counters["hits"] = hits;
            })->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(bench::samples(kRepetitions))->MinTime(bench::minimumSeconds());
        }

        RatioReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        reporter.printRatios();
        database.close();
    }
    printRemovalRatio(path, dir);
    benchmark::Shutdown();
    return 0;
}
