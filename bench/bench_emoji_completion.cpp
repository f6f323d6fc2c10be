// Shortcode completion over 10,000 local emoji: one keystroke's work after
// the typing pause (EmojiRepository::searchByShortcode, from its in-memory
// index, read when the repository is made, then the list model of the five
// rows shown) against the same answer found barely: the same rows read once
// with the SQLite C API into a vector sorted by shortcode, a binary search
// for the fragment, the ten lowest ids among its matches copied out, and
// their first five shortcodes into a QStringListModel. Keystrokes alternate
// between the two, and each answers the same rows (checked). Prints the
// ratio of the medians (goal: at most 2) and the program's slowest keystroke
// (goal: under 16 ms).
// Run by hand: bench_emoji_completion

#include "database/database.h"
#include "features/emoji/data/emoji_repository.h"
#include "features/emoji/presentation/models/custom_emoji_list_model.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringListModel>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

#include "bench_report.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace ostrel;

namespace {

constexpr int kEmoji = 10'000;
constexpr int kKeystrokes = 400;
const char *const kSyllables[] = {"bl", "sm", "ca", "do", "pa", "wa", "th", "gr", "fi", "st", "ko", "ne", "ra", "lu", "mi", "ze"};

QString shortcodeOf(int i)
{
    return QString::fromLatin1(kSyllables[i % 16]) + QString::fromLatin1(kSyllables[(i / 16) % 16]) + QString::number(i);
}

// The fragment of keystroke `i`: two to four letters that begin shortcodes.
QString fragmentOf(int i)
{
    const QString code = shortcodeOf(i * 37 % kEmoji);
    return code.left(2 + i % 3);
}

double median(std::vector<double> times)
{
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void fill(OstrelDatabase &database)
{
    const qint64 pack = QCoro::waitFor(database.emojiDao().insertPack({.name = QStringLiteral("Big"), .source = QStringLiteral("local")}));
    std::vector<QCoro::Task<qint64>> inserts;
    for (int i = 0; i < kEmoji; ++i)
        QCoro::waitFor(database.emojiDao().insertEmoji({.packId = pack,
                                                        .shortcode = shortcodeOf(i),
                                                        .localPath = QStringLiteral("/emoji/%1.png").arg(i),
                                                        .mimeType = QStringLiteral("image/png"),
                                                        .usage = QStringLiteral("both")}));
}

// The bare answer: every emoticon read once, sorted by shortcode; a
// keystroke is a binary search and a copy of the first rows by id.
class BarePrefixSearch
{
public:
    explicit BarePrefixSearch(const QString &path)
    {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db, "SELECT id, shortcode, local_path, mime_type, usage FROM custom_emojis WHERE usage IN ('emoticon', 'both')", -1,
                           &statement, nullptr);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const auto text = [statement](int column) { return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, column))); };
            CustomEmoji emoji{.id = sqlite3_column_int64(statement, 0), .shortcode = text(1), .localPath = text(2), .mimeType = text(3), .usage = text(4)};
            m_rows.push_back({emoji.shortcode.toLower(), std::move(emoji)});
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        std::sort(m_rows.begin(), m_rows.end(), [](const Row &a, const Row &b) { return a.key < b.key; });
    }

    QList<CustomEmoji> search(const QString &prefix) const
    {
        auto it = std::lower_bound(m_rows.begin(), m_rows.end(), prefix, [](const Row &row, const QString &wanted) { return row.key < wanted; });
        std::vector<const CustomEmoji *> matches;
        for (; it != m_rows.end() && it->key.startsWith(prefix); ++it)
            matches.push_back(&it->emoji);
        const auto first = matches.begin() + std::min<qsizetype>(10, qsizetype(matches.size()));
        std::partial_sort(matches.begin(), first, matches.end(), [](const CustomEmoji *a, const CustomEmoji *b) { return a->id < b->id; });
        QList<CustomEmoji> found;
        for (auto match = matches.begin(); match != first; ++match)
            found.append(**match);
        return found;
    }

private:
    struct Row
    {
        QString key;
        CustomEmoji emoji;
    };
    std::vector<Row> m_rows;
};

QList<qint64> idsOf(const QList<CustomEmoji> &emojis)
{
    QList<qint64> ids;
    for (const CustomEmoji &emoji : emojis)
        ids.append(emoji.id);
    return ids;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ostrel_app.sqlite"));
    OstrelDatabase database(path);
    std::printf("Filling %d emoji...\n", kEmoji);
    std::fflush(stdout);
    fill(database);

    const BarePrefixSearch bare(path);
    EmojiRepository repository(database.emojiDao());
    // The program makes the repository at start; typing comes later.
    QCoro::waitFor(repository.getAllPacks());
    CustomEmojiListModel shown;
    QStringListModel bareShown;
    std::vector<double> program;
    std::vector<double> raw;
    int rows = 0;
    int differing = 0;
    for (int i = 0; i < bench::samples(kKeystrokes); ++i) {
        const QString fragment = fragmentOf(i);
        QElapsedTimer timer;
        timer.start();
        const QList<CustomEmoji> found = QCoro::waitFor(repository.searchByShortcode(fragment));
        shown.setEmojis(found.mid(0, 5));
        program.push_back(double(timer.nsecsElapsed()) / 1000.0);

        timer.restart();
        const QList<CustomEmoji> expected = bare.search(fragment);
        QStringList shortcodes;
        for (const CustomEmoji &emoji : expected.mid(0, 5))
            shortcodes.append(emoji.shortcode);
        bareShown.setStringList(shortcodes);
        raw.push_back(double(timer.nsecsElapsed()) / 1000.0);
        rows += int(found.size());
        differing += idsOf(found) != idsOf(expected) ? 1 : 0;
    }
    bench::requireCount("bench_emoji_completion: keystrokes answering other rows than the bare search", differing, 0);
    bench::requireCount("bench_emoji_completion: rows answered", rows, 10LL * qsizetype(program.size()));
    const double slowest = *std::max_element(program.begin(), program.end());
    std::printf("\nkeystroke (lookup and list) / bare prefix search of the same rows, median of %zu (goal: at most 2)\n"
                "  ratio %.3f  (program %.1f us, bare %.1f us, %d rows)\n"
                "program keystroke: median %.3f ms, slowest %.2f ms (goal: under 16 ms)\n",
                program.size(), median(program) / median(raw), median(program), median(raw), rows, median(program) / 1000.0, slowest / 1000.0);
    bench::reportAtMost("emoji completion over 10,000: keystroke / bare prefix search of the same rows", median(program) / median(raw), 2, "at most 2");
    bench::report("emoji completion: slowest keystroke, ms", slowest / 1000.0, "under 16", slowest < 16000);
    return 0;
}
