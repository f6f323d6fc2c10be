// Message text rendering over 10,000 formatted bodies shaped like real ones
// (paragraphs with emphasis and links, reply fallbacks, lists, quotes, code
// blocks, emoticons, bare addresses): the program's sanitiser and renderer
// (MessageTextRenderer::render) against gumbo's parse of the same bodies
// alone, in the same run. Prints the ratio of the medians; the goal is at
// most 2.
// Run by hand: bench_message_html [--benchmark_filter=...]

#include "features/chat/domain/message_text/message_text_renderer.h"

#include "bench_report.h"

#include <QRandomGenerator>
#include <QStringList>

#include <benchmark/benchmark.h>
#include <gumbo.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

using namespace ostrel;

namespace {

// One benchmark iteration goes through all of these bodies, so a reported time is for the whole
// set and not for one body.
constexpr int kBodies = 10'000;
constexpr int kRepetitions = 5;

// Joins 5 to 16 words drawn with repeats: bounded(12) gives 0 to 11, added to 5.
QString sentence(QRandomGenerator &random)
{
    // Keep % out of these words: body() chains arg() calls, and a later call would take a %3
    // inside an inserted sentence for a place marker.
    static const QStringList words{"the", "deploy", "went", "fine", "but", "please", "check", "logs", "tomorrow",
                                   "meeting", "at", "noon", "with", "review", "of", "release", "notes", "and", "budget"};
    QStringList picked;
    for (int i = 0, count = 5 + int(random.bounded(12)); i < count; ++i)
        picked.append(words.at(int(random.bounded(qint32(words.size())))));
    return picked.join(QLatin1Char(' '));
}

// Builds one formatted body from the generator's next draws. The index goes into most shapes as
// part of a link, name or number, which keeps those bodies distinct even when their words agree.
QString body(QRandomGenerator &random, int index)
{
    QString html;
    // About one body in four starts with a reply fallback, whatever shape follows it.
    if (random.bounded(4) == 0) {
        html += QStringLiteral("<mx-reply><blockquote><a href=\"https://matrix.to/#/!room:example.org/$e%1\">In reply to</a> "
                               "<a href=\"https://matrix.to/#/@bob:example.org\">@bob:example.org</a><br>%2</blockquote></mx-reply>")
                    .arg(index)
                    .arg(sentence(random));
    }
    switch (random.bounded(6)) {
    case 0:
        html += QStringLiteral("<p>%1 <strong>%2</strong> <em>%3</em></p><p>%4 https://example.org/page/%5</p>")
                    .arg(sentence(random), sentence(random), sentence(random), sentence(random))
                    .arg(index);
        break;
    case 1:
        // Each arg() call fills the lowest markers left, so the order of the calls matters: the
        // sentences take %1 and %2, the index then takes both places of %3, and the last sentence
        // takes %4.
        html += QStringLiteral("<ul><li>%1</li><li>%2 <code>value_%3</code></li><li><a href=\"https://docs.example.org/%3\">%4</a></li></ul>")
                    .arg(sentence(random), sentence(random))
                    .arg(index)
                    .arg(sentence(random));
        break;
    case 2:
        html += QStringLiteral("<blockquote>%1</blockquote>%2 <font data-mx-color=\"#d32f2f\">%3</font>")
                    .arg(sentence(random), sentence(random), sentence(random));
        break;
    case 3:
        html += QStringLiteral("%1:<pre><code class=\"language-python\">def f(x):\n    # %2\n    return x * %3 + \"done\"\n</code></pre>")
                    .arg(sentence(random), sentence(random))
                    .arg(index);
        break;
    case 4:
        html += QStringLiteral("%1 <img data-mx-emoticon src=\"mxc://example.org/emote%2\" alt=\":party:\" height=\"32\"> %3")
                    .arg(sentence(random))
                    .arg(index)
                    .arg(sentence(random));
        break;
    default:
        html += QStringLiteral("%1<br>%2 <del>%3</del> <a href=\"mailto:team@example.org\">mail us</a>")
                    .arg(sentence(random), sentence(random), sentence(random));
        break;
    }
    return html;
}

// The three lists run in parallel: entry i of each belongs to the same message. The utf8 list
// holds the html bodies as the bytes gumbo reads, converted ahead so that the conversion stays out
// of the parse time.
struct Corpus
{
    QStringList plain;
    QStringList html;
    std::vector<QByteArray> utf8;
};

const Corpus &corpus()
{
    // Built once, on the first call, and shared by both benchmarks. They call this before their
    // timed loops, so building it is not measured.
    static const Corpus bodies = [] {
        Corpus made;
        // The fixed seed makes the draws repeat from run to run.
        QRandomGenerator random(19);
        for (int i = 0; i < kBodies; ++i) {
            made.html.append(body(random, i));
            // The plain text is a sentence of its own, not the html body with its tags removed.
            made.plain.append(sentence(random));
            made.utf8.push_back(made.html.last().toUtf8());
        }
        return made;
    }();
    return bodies;
}

void gumboParseAlone(benchmark::State &state)
{
    const Corpus &bodies = corpus();
    // The options the sanitiser parses with.
    GumboOptions options = kGumboDefaultOptions;
    // Zero keeps gumbo from recording parse errors, which would add work to the side being
    // compared against.
    options.max_errors = 0;
    for (auto _ : state) {
        for (const QByteArray &html : bodies.utf8) {
            GumboOutput *output = gumbo_parse_with_options(&options, html.constData(), size_t(html.size()));
            benchmark::DoNotOptimize(output->root);
            // The tree is freed inside the loop, so its release counts as part of the parse. The
            // default options serve here because the copy above changed only the error limit and
            // kept the same deallocator.
            gumbo_destroy_output(&kGumboDefaultOptions, output);
        }
    }
}

void sanitiseAndRender(benchmark::State &state)
{
    const Corpus &bodies = corpus();
    // Made once outside the loop, so only the render calls are timed.
    const MessageTextRenderer renderer({QColor("#6750a4"), QColor("#14000000"), QColor("#6750a4"), false},
                                       QUrl(QStringLiteral("https://matrix.example.org")));
    for (auto _ : state) {
        for (int i = 0; i < kBodies; ++i)
            benchmark::DoNotOptimize(renderer.render(bodies.plain.at(i), bodies.html.at(i)));
    }
}

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            // Repetitions also yield aggregate runs such as mean and deviation; letting them in
            // would mix statistics with the samples.
            if (run.run_type == Run::RT_Iteration)
                m_times[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printRatio() const
    {
        const auto program = m_times.find("sanitise_and_render");
        const auto gumbo = m_times.find("gumbo_parse_alone");
        // A benchmark filter can leave one side without times; then no ratio is printed or
        // reported.
        if (program == m_times.end() || gumbo == m_times.end())
            return;
        const double ratio = median(program->second) / median(gumbo->second);
        std::printf("\nsanitiser and renderer / gumbo's parse alone, median time over %d bodies (goal: at most 2): %.2f\n", kBodies, ratio);
        bench::reportAtMost("message html: sanitiser and renderer / gumbo's parse alone", ratio, 2, "at most 2");
    }

private:
    // Takes a copy, so sorting leaves the stored times in order. The list must not be empty, which
    // holds because a map entry appears only with its first time. Times 4, 1, 3 give 3; times 6,
    // 1, 3, 2 give (2 + 3) / 2 = 2.5.
    static double median(std::vector<double> times)
    {
        std::sort(times.begin(), times.end());
        const std::size_t middle = times.size() / 2;
        return times.size() % 2 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
    }

    // Keyed by the names given at registration in main; printRatio looks up the same strings, so
    // change them together.
    std::map<std::string, std::vector<double>> m_times;
};

} // namespace

int main(int argc, char **argv)
{
    // Takes the library's own flags, such as the filter, before the benchmarks run.
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("gumbo_parse_alone", gumboParseAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(bench::samples(kRepetitions))->MinTime(bench::minimumSeconds());
    benchmark::RegisterBenchmark("sanitise_and_render", sanitiseAndRender)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(bench::samples(kRepetitions))->MinTime(bench::minimumSeconds());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio();
    benchmark::Shutdown();
    return 0;
}
