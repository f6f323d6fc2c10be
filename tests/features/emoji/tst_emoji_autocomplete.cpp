// Shortcode completion over a real emoji store: when it looks up, what it
// shows, and the text and caret a choice gives.

#include "database/database_test_support.h"
#include "features/emoji/data/emoji_repository.h"
#include "features/emoji/presentation/providers/emoji_autocomplete.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// Gives the codes only while the list is open: a closed list counts as empty even if its model
// still holds rows, so an expected empty list stands for "nothing offered".
QStringList shown(EmojiAutocomplete &completion)
{
    QStringList codes;
    for (const CustomEmoji &emoji : completion.results()->emojis())
        codes.append(emoji.shortcode);
    return completion.isShown() ? codes : QStringList();
}

} // namespace

// Each test starts from a fresh database holding the same eight emoji and drives one
// EmojiAutocomplete by hand: update() hands in text, caret and selection, the debounce pause runs
// in real time, and the rows, the current index or the chosen text are then read back.
class EmojiAutocompleteTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TempDatabase> m_database;
    std::shared_ptr<EmojiRepository> m_repository;

private Q_SLOTS:
    void init()
    {
        // The repository is built on this database's DAO, so the database has to exist first;
        // cleanup() lets the two go in the reverse order.
        m_database = std::make_unique<TempDatabase>();
        m_repository = std::make_shared<EmojiRepository>((*m_database)->emojiDao());
        const qint64 pack = await((*m_database)->emojiDao().insertPack({.name = QStringLiteral("P"), .source = QStringLiteral("local")}));
        // The order counts: matches are listed as they were stored, so the expected rows for "bl"
        // follow this list, and row 1 in the arrow test is blush.
        for (const QString &code : {"blob", "blush", "blank_sticker", "bl1", "bl2", "bl3", "bl4", "smile"}) {
            const QString usage = code.endsWith(QLatin1String("sticker")) ? QStringLiteral("sticker") : QStringLiteral("both");
            await(m_repository->insertEmoji(pack, {0, code, "/none/" + code + ".png", {}, "image/png", {}, {}, usage}));
        }
    }

    void cleanup()
    {
        m_repository.reset();
        m_database.reset();
    }

    void triggersOnTheFragmentBeforeTheCaret_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<bool>("selection");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("one letter") << "hi :b" << 5 << false << QStringList{};
        // Seven stored codes begin with "bl". Without the sticker six are left, and the limit of
        // five drops bl4.
        QTest::newRow("two letters, stickers left out, five shown") << "hi :bl" << 6 << false
                                                                     << QStringList{"blob", "blush", "bl1", "bl2", "bl3"};
        QTest::newRow("upper case as typed") << ":SMI" << 4 << false << QStringList{"smile"};
        // Only ":s" stands before the caret, one letter as in the first row, though the word as a
        // whole would match.
        QTest::newRow("caret back between the letters") << ":sm" << 2 << false << QStringList{};
        QTest::newRow("a space after the fragment") << ":sm " << 4 << false << QStringList{};
        QTest::newRow("a hyphen after the fragment") << ":sm-" << 4 << false << QStringList{};
        QTest::newRow("an accented letter") << ":smé" << 4 << false << QStringList{};
        // The same text and caret without a selection would offer smile, so this row fails if the
        // selection flag is ignored.
        QTest::newRow("a selected range") << ":smi" << 4 << true << QStringList{};
        QTest::newRow("nothing matches") << ":zz" << 3 << false << QStringList{};
    }

    void triggersOnTheFragmentBeforeTheCaret()
    {
        QFETCH(QString, text);
        QFETCH(int, cursor);
        QFETCH(bool, selection);
        QFETCH(QStringList, expected);
        EmojiAutocomplete completion(m_repository);
        // Watches the model while its rows change and reports a broken model contract as a failure
        // of the running test.
        QAbstractItemModelTester tester(completion.results(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        completion.update(text, cursor, selection);
        // A fixed wait, since rows that expect nothing have no event to wait for: a lookup gets
        // its whole pause and 100 ms more to appear.
        QTest::qWait(EmojiAutocomplete::debounceMs + 100);
        QCOMPARE(shown(completion), expected);
    }

    // No lookup before the pause, none again for the same fragment; a break
    // of the trigger hides the list and forgets the fragment.
    void looksUpOncePerFragment()
    {
        EmojiAutocomplete completion(m_repository);
        QSignalSpy shownChanges(&completion, &EmojiAutocomplete::shownChanged);
        completion.update(QStringLiteral(":sm"), 3, false);
        QTest::qWait(EmojiAutocomplete::debounceMs / 2);
        QVERIFY(!completion.isShown());
        QTRY_VERIFY_WITH_TIMEOUT(completion.isShown(), 2000);

        // The list must be closed as soon as update() returns, so this is checked without any
        // wait; only opening goes through the pause.
        completion.update(QStringLiteral(":sm "), 4, false);
        QVERIFY(!completion.isShown());
        completion.update(QStringLiteral(":sm :sm"), 7, false);
        QTRY_VERIFY_WITH_TIMEOUT(completion.isShown(), 2000);
        // Opened for the first ":sm", closed by the space, opened again for the second ":sm".
        QCOMPARE(shownChanges.count(), 3);
    }

    void choosingReplacesTheFragment_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("result");
        QTest::addColumn<int>("caret");
        QTest::newRow("at the end") << "hey :smi" << 8 << "hey :smile: " << 12;
        // Caret 6 stands after ":smi", so only those four characters are replaced and "rk b"
        // stays. The new caret is 2 for "a ", 7 for ":smile:" and 1 for the added space, 10 in
        // all.
        QTest::newRow("inside a word") << "a :smirk b" << 6 << "a :smile: rk b" << 10;
    }

    void choosingReplacesTheFragment()
    {
        QFETCH(QString, text);
        QFETCH(int, cursor);
        QFETCH(QString, result);
        QFETCH(int, caret);
        EmojiAutocomplete completion(m_repository);
        completion.update(text, cursor, false);
        QTRY_VERIFY_WITH_TIMEOUT(completion.isShown(), 2000);
        const QVariantMap chosen = completion.choose(0);
        QCOMPARE(chosen.value("text").toString(), result);
        QCOMPARE(chosen.value("cursorPosition").toInt(), caret);
        QVERIFY(!completion.isShown());
        // Hands the result back as a text field would after the choice: the space before the caret
        // ends the trigger, so the list must not open again.
        completion.update(result, caret, false);
        QTest::qWait(EmojiAutocomplete::debounceMs + 50);
        QVERIFY(!completion.isShown());
    }

    void arrowsWrapAroundTheRows()
    {
        EmojiAutocomplete completion(m_repository);
        completion.update(QStringLiteral(":bl"), 3, false);
        QTRY_VERIFY_WITH_TIMEOUT(completion.isShown(), 2000);
        QCOMPARE(completion.currentIndex(), 0);
        completion.moveUp();
        // "bl" fills five rows, 0 to 4, so one step up from the first lands on 4.
        QCOMPARE(completion.currentIndex(), 4);
        completion.moveDown();
        QCOMPARE(completion.currentIndex(), 0);
        completion.moveDown();
        QCOMPARE(completion.choose(completion.currentIndex()).value("text").toString(), QStringLiteral(":blush: "));
    }
};

QTEST_GUILESS_MAIN(EmojiAutocompleteTest)
#include "tst_emoji_autocomplete.moc"
