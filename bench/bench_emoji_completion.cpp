// Shortcode completion over 10,000 local emoji: one keystroke's work after
// the typing pause (EmojiRepository::searchByShortcode, from its in-memory
// index, read when the repository is made, then the list model of the five
// rows shown) against a bare prefix
// query on an indexed shortcode column with the SQLite C API on the same
// file, in the same run. Prints the ratio of the medians (goal: at most 2)
// and the program's median and slowest keystroke (goal: under 16 ms).
// Run by hand: bench_emoji_completion

#include "database/database.h"
#include "features/emoji/data/emoji_repository.h"
#include "features/emoji/presentation/models/custom_emoji_list_model.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <QCoro/QCoroTask>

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

// The bare query: a range on an indexed column, prepared once.
class BarePrefixQuery
{
public:
    explicit BarePrefixQuery(const QString &path)
    {
        sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(m_db, "CREATE INDEX IF NOT EXISTS bench_shortcode ON custom_emojis (shortcode)", nullptr, nullptr, nullptr);
        sqlite3_exec(m_db, "ANALYZE", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(m_db,
                           "SELECT id, pack_id, shortcode, local_path, mxc_url, mime_type, width, height, usage FROM custom_emojis "
                           "WHERE shortcode >= ?1 AND shortcode < ?2 AND usage IN ('emoticon', 'both') LIMIT 10",
                           -1, &m_statement, nullptr);
    }
    ~BarePrefixQuery()
    {
        sqlite3_finalize(m_statement);
        sqlite3_close(m_db);
    }

    int run(const QString &prefix)
    {
        const QByteArray low = prefix.toUtf8();
        QByteArray high = low;
        high.back() = char(high.back() + 1);
        sqlite3_bind_text(m_statement, 1, low.constData(), int(low.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(m_statement, 2, high.constData(), int(high.size()), SQLITE_TRANSIENT);
        int rows = 0;
        while (sqlite3_step(m_statement) == SQLITE_ROW)
            ++rows;
        sqlite3_reset(m_statement);
        return rows;
    }

private:
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_statement = nullptr;
};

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

    BarePrefixQuery bare(path);
    EmojiRepository repository(database.emojiDao());
    // The program makes the repository at start; typing comes later.
    QCoro::waitFor(repository.getAllPacks());
    CustomEmojiListModel shown;
    std::vector<double> program;
    std::vector<double> raw;
    int rows = 0;
    for (int i = 0; i < kKeystrokes; ++i) {
        const QString fragment = fragmentOf(i);
        QElapsedTimer timer;
        timer.start();
        const QList<CustomEmoji> found = QCoro::waitFor(repository.searchByShortcode(fragment));
        shown.setEmojis(found.mid(0, 5));
        program.push_back(double(timer.nsecsElapsed()) / 1000.0);

        timer.restart();
        rows += bare.run(fragment);
        raw.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    const double slowest = *std::max_element(program.begin(), program.end());
    std::printf("\nkeystroke (lookup and list) / bare indexed prefix query, median of %d (goal: at most 2)\n"
                "  ratio %.3f  (program %.0f us, raw %.0f us, %d rows)\n"
                "program keystroke: median %.2f ms, slowest %.2f ms (goal: under 16 ms)\n",
                kKeystrokes, median(program) / median(raw), median(program), median(raw), rows, median(program) / 1000.0, slowest / 1000.0);
    return 0;
}
