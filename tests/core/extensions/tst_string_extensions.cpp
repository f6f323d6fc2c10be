/*
 * Runs tables of inputs through the text helpers for initials, homeserver addresses and search
 * highlighting. Much of the data is text in which one visible character takes several UTF-16
 * units, or in which changing case changes the length, because there a cut or an offset easily
 * goes wrong. Highlight spans are compared by way of bracketed(), which turns them into readable
 * text and at the same time checks that they cover the whole input in order.
 */
#include "core/extensions/string_extensions.h"

#include <QTest>

using namespace ostrel;

namespace {

// The spans written out with each mark in brackets: "a[bc]d".
QString bracketed(const QString &text, const QList<StringX::HighlightSpan> &spans)
{
    QString written;
    // The end of the previous span, where the next one has to start. For "a[bc]d" the spans (0,1),
    // (1,2) and (3,1) move it through 1, 3 and 4, the length of the text.
    qsizetype covered = 0;
    for (const auto &span : spans) {
        if (span.start != covered)
            return QStringLiteral("gap or overlap at %1").arg(span.start);
        const QString run = text.mid(span.start, span.length);
        written += span.marked ? QLatin1Char('[') + run + QLatin1Char(']') : run;
        covered = span.start + span.length;
    }
    return covered == text.size() ? written : QStringLiteral("text not covered");
}

} // namespace

class StringExtensionsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initials_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");

        QTest::newRow("two words") << QStringLiteral("Alice Johnson") << QStringLiteral("AJ");
        // Any run of blanks separates words, only the first two words count, and the letters are
        // capitalised.
        QTest::newRow("three words with extra blanks") << QStringLiteral("  alice \t johnson   smith ") << QStringLiteral("AJ");
        QTest::newRow("one word") << QStringLiteral("bob") << QStringLiteral("B");
        QTest::newRow("empty") << QString() << QStringLiteral("?");
        QTest::newRow("blanks only") << QStringLiteral(" \n ") << QStringLiteral("?");
        // The opening bracket is passed over, so the second word gives R.
        QTest::newRow("a word in brackets") << QStringLiteral("Bob (restored)") << QStringLiteral("BR");
        // The lone dash is skipped and the quotation mark before "the" is ignored, leaving B and
        // T.
        QTest::newRow("punctuation alone is no word") << QStringLiteral("Bob - \"the builder\"") << QStringLiteral("BT");
        QTest::newRow("only punctuation") << QStringLiteral("(...)") << QStringLiteral("?");
        // The combining accent belongs to the letter before it and has to stay with it when that
        // letter is capitalised.
        QTest::newRow("combining accent") << QStringLiteral("e\u0301mile zola") << QStringLiteral("E\u0301Z");
        // This letter is a surrogate pair; taking one UTF-16 unit would leave half a character.
        QTest::newRow("astral letter") << QStringLiteral("\U0001D49Cbc") << QStringLiteral("\U0001D49C");
        // Three emoji tied by zero-width joiners count as one character, eight UTF-16 units long,
        // and are kept whole.
        QTest::newRow("family emoji") << QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467 Family")
                                      << QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467F");
        // A flag is a pair of regional indicators and a skin tone follows its emoji as a modifier;
        // neither may be split off.
        QTest::newRow("flag and skin tone") << QStringLiteral("\U0001F1EB\U0001F1F7 \U0001F44D\U0001F3FD")
                                            << QStringLiteral("\U0001F1EB\U0001F1F7\U0001F44D\U0001F3FD");
    }

    void initials()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(StringX::initials(name), expected);
    }

    void asHomeserverUrl_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");

        QTest::newRow("bare host") << QStringLiteral("matrix.org") << QStringLiteral("https://matrix.org");
        QTest::newRow("https kept") << QStringLiteral("https://matrix.org") << QStringLiteral("https://matrix.org");
        QTest::newRow("http kept") << QStringLiteral("http://localhost:8008") << QStringLiteral("http://localhost:8008");
        // The input is taken as it stands, so the leading blank ends up behind the added scheme.
        // Trimming is left to the caller.
        QTest::newRow("not trimmed") << QStringLiteral(" matrix.org") << QStringLiteral("https:// matrix.org");
    }

    void asHomeserverUrl()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(StringX::asHomeserverUrl(input), expected);
    }

    void isValidHomeserver_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("expected");

        QTest::newRow("bare host") << QStringLiteral("example.org") << true;
        QTest::newRow("with scheme and port") << QStringLiteral("http://localhost:8008") << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("scheme without host") << QStringLiteral("https://") << false;
        // With three slashes the host part is empty and the rest is a path, so having some text
        // after the scheme is not enough.
        QTest::newRow("path without host") << QStringLiteral("https:///_matrix") << false;
        QTest::newRow("does not parse") << QStringLiteral("exa mple.org") << false;
    }

    void isValidHomeserver()
    {
        QFETCH(QString, input);
        QFETCH(bool, expected);
        QCOMPARE(StringX::isValidHomeserver(input), expected);
    }

    void highlightSpans_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("expected");

        QTest::newRow("empty query") << QStringLiteral("Budget meeting") << QString() << QStringLiteral("Budget meeting");
        QTest::newRow("no occurrence") << QStringLiteral("Budget meeting") << QStringLiteral("lunch") << QStringLiteral("Budget meeting");
        // Case is ignored in the search, but the spans keep the text's own spelling.
        QTest::newRow("capital query, small text") << QStringLiteral("the budget, the BUDGET") << QStringLiteral("BUDGET")
                                                   << QStringLiteral("the [budget], the [BUDGET]");
        // The search goes on behind each match, so "aa" is found at 0 and 2 but not at 1.
        QTest::newRow("occurrences never overlap") << QStringLiteral("aaaa") << QStringLiteral("aa") << QStringLiteral("[aa][aa]");
        QTest::newRow("odd rest stays plain") << QStringLiteral("aaaaa") << QStringLiteral("aa") << QStringLiteral("[aa][aa]a");
        QTest::newRow("whole text") << QStringLiteral("Hello") << QStringLiteral("hello") << QStringLiteral("[Hello]");
        // Lower-cased, U+0130 becomes two characters: marks found in the
        // lower-case form would land one character early.
        QTest::newRow("dotted capital I before the word") << QStringLiteral("\u0130stanbul plans") << QStringLiteral("plans")
                                                          << QStringLiteral("\u0130stanbul [plans]");
        QTest::newRow("dotted capital I searched") << QStringLiteral("Go to \u0130zmir") << QStringLiteral("\u0130zmir")
                                                   << QStringLiteral("Go to [\u0130zmir]");
        // Offsets follow the stored order of the characters, whatever the direction of display.
        QTest::newRow("right to left") << QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD")
                                       << QStringLiteral("\u05E2\u05D5\u05DC\u05DD")
                                       << QStringLiteral("\u05E9\u05DC\u05D5\u05DD [\u05E2\u05D5\u05DC\u05DD]");
        // Positions count UTF-16 units: two emoji of two units each and a blank put the word at 5.
        QTest::newRow("emoji before the word") << QStringLiteral("\U0001F389\U0001F389 Party time") << QStringLiteral("party")
                                               << QStringLiteral("\U0001F389\U0001F389 [Party] time");
        QTest::newRow("emoji searched") << QStringLiteral("a\U0001F389b\U0001F389") << QStringLiteral("\U0001F389")
                                        << QStringLiteral("a[\U0001F389]b[\U0001F389]");
        // The small form of a letter outside the basic plane. It matches only if case is compared
        // by whole code points, since a single surrogate has no case.
        QTest::newRow("astral capital letter") << QStringLiteral("x\U00010400y") << QStringLiteral("\U00010428")
                                               << QStringLiteral("x[\U00010400]y");
    }

    void highlightSpans()
    {
        QFETCH(QString, text);
        QFETCH(QString, query);
        QFETCH(QString, expected);
        QCOMPARE(bracketed(text, StringX::highlightSpans(text, query)), expected);
    }

    // The text's own angle brackets, quotation marks and ampersand must come out as entities and
    // its newline as a line break, so that only the highlight is live markup. The colour is the
    // one passed in.
    void highlightMarkupEscapesTheTextsOwnMarkup()
    {
        const QString markup = StringX::highlightMarkup(QStringLiteral("<img src=\"http://x/a.png\"> & <b>bold</b>\nnext"),
                                                        QStringLiteral("bold"), QStringLiteral("#ffd8e4"));
        QCOMPARE(markup, QStringLiteral("&lt;img src=&quot;http://x/a.png&quot;&gt; &amp; &lt;b&gt;"
                                        "<span style=\"background-color:#ffd8e4;font-weight:700\">bold</span>&lt;/b&gt;<br>next"));
        // An empty text gives no spans at all, not a single empty one.
        QVERIFY(StringX::highlightSpans(QString(), QStringLiteral("a")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(StringExtensionsTest)
#include "tst_string_extensions.moc"
