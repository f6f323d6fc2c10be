// The Matrix client's sync processing against parsing alone, for two shapes
// of answer in the shape the test homeserver sends: 10 rooms of 1,000
// timeline events, and 300 rooms of 33 (where the per-room cost shows). Each
// goes through MatrixClient::processSyncBody as the sync loop does (parse off
// the GUI thread, room state, timelines with their relation index, receipts)
// and the store's write of the batch, timed until it is in the file, and, in
// the same run, through QJsonDocument::fromJson alone. Prints the ratios;
// the goal is at most 3. Each iteration processes into a new client, since a client that has seen
// the events skips them as repeats.
// Run by hand: bench_matrix_sync [--benchmark_filter=...]

#include "matrix/client/matrix_client.h"
#include "matrix/store/client_store.h"

#include "bench_report.h"
#include "synapse_sync.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

using namespace ostrel::matrix;
namespace bench = ostrel::bench;

namespace {

struct Shape
{
    const char *name;
    int rooms;
    int eventsPerRoom;
};

constexpr Shape kShapes[] = {{"10x1000", 10, 1000}, {"300x33", 300, 33}};

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const auto &run : runs) {
            if (run.run_type == Run::RT_Iteration)
                m_times[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatios() const
    {
        std::printf("\n");
        for (const Shape &shape : kShapes) {
            const auto process = m_times.find(std::string("process_sync/") + shape.name);
            const auto parse = m_times.find(std::string("parse_only/") + shape.name);
            if (process != m_times.end() && parse != m_times.end())
            {
                std::printf("%s: sync processing with the store write / parsing alone: %.2f (goal: at most 3)\n",
                            shape.name, process->second / parse->second);
                bench::reportAtMost(std::string("matrix sync ") + shape.name + ": processing and store write / parsing alone",
                                    process->second / parse->second, 3, "at most 3");
            }
        }
    }

private:
    std::map<std::string, double> m_times;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    QTemporaryDir dir;
    const std::shared_ptr<ClientStore> store =
        QCoro::waitFor(ClientStore::open(dir.filePath(QStringLiteral("bench.sqlite")), QStringLiteral("bench")));
    std::vector<QByteArray> bodies;
    for (const Shape &shape : kShapes) {
        bodies.push_back(bench::generatedSync(shape.rooms, shape.eventsPerRoom));
        std::printf("%s: %d rooms, %d timeline events, %lld bytes\n", shape.name, shape.rooms,
                    shape.rooms * shape.eventsPerRoom, static_cast<long long>(bodies.back().size()));
    }

    for (std::size_t i = 0; i < bodies.size(); ++i) {
        const QByteArray &body = bodies[i];
        benchmark::RegisterBenchmark((std::string("parse_only/") + kShapes[i].name).c_str(), [&body](benchmark::State &state) {
            for (auto _ : state)
                benchmark::DoNotOptimize(QJsonDocument::fromJson(body).object());
        })->Unit(benchmark::kMillisecond)->MinTime(bench::minimumSeconds());
        benchmark::RegisterBenchmark((std::string("process_sync/") + kShapes[i].name).c_str(), [&body, &store](benchmark::State &state) {
            for (auto _ : state) {
                state.PauseTiming();
                auto client = std::make_unique<MatrixClient>(QStringLiteral("bench"), store);
                state.ResumeTiming();
                // As the sync loop does it, until the batch is in the file.
                QCoro::waitFor(client->processSyncBody(body));
                QCoro::waitFor(store->flush());
                state.PauseTiming();
                client.reset();
                state.ResumeTiming();
            }
        })->Unit(benchmark::kMillisecond)->MinTime(bench::minimumSeconds());
    }

    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
