/*
 * Checks how source code is split into coloured tokens and how those become rich text. Each row of
 * tokens_data goes through the tokenizer twice: coloured() reduces the result to labelled strings
 * for comparison, then all token texts are joined to prove that they still add up to the input.
 * The rich text test works on the finished markup instead, looking for theme colours, escaping and
 * indentation.
 */
#include "features/chat/domain/message_text/code_highlighter.h"

#include <QTest>

using namespace ostrel;
using Kind = CodeHighlighter::TokenKind;

namespace {

// "kind:text" for each token that is not plain.
QStringList coloured(const QString &code, const QString &language)
{
    // Indexed by the numeric value of TokenKind, so the order must follow the enum. A kind added
    // or moved there needs the same change here, or tokens get the wrong label or an index beyond
    // these eight entries.
    static const char *const names[] = {"plain", "keyword", "built_in", "literal", "string", "comment", "number", "meta"};
    QStringList tokens;
    for (const CodeHighlighter::Token &token : CodeHighlighter::tokenize(code, language)) {
        if (token.kind != Kind::Plain)
            tokens << QString::fromLatin1(names[int(token.kind)]) + QLatin1Char(':') + token.text;
    }
    return tokens;
}

} // namespace

class CodeHighlighterTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tokens_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("c++") << "#include <x>\nint main() { return 0x1F; } // done" << "cpp"
                             << QStringList{"meta:#include <x>", "keyword:int", "keyword:return", "number:0x1F", "comment:// done"};
        // The language name is matched without regard to case and may be an alias, so "PY" selects
        // Python.
        QTest::newRow("alias in another case") << "def f(): return None  # x" << "PY"
                                               << QStringList{"keyword:def", "keyword:return", "literal:None", "comment:# x"};
        // The backslash keeps the quote in it\'s from closing the string. Token text holds the
        // source as written, with its quotes and backslash.
        QTest::newRow("strings with escapes") << "let s = 'it\\'s' + \"a\";" << "js"
                                              << QStringList{"keyword:let", "string:'it\\'s'", "string:\"a\""};
        // The string token stops before the line break. If it ran on, the 1 on the second line
        // would be swallowed instead of coming out as a number.
        QTest::newRow("unclosed string ends with its line") << "x = \"open\ny = 1" << "python"
                                                            << QStringList{"string:\"open", "number:1"};
        QTest::newRow("block comment") << "a /* b\nc */ d" << "c" << QStringList{"comment:/* b\nc */"};
        // Keywords and numbers count only as whole words: "interval" begins with int, "format_if"
        // ends in if and "x1" contains a digit, yet none is coloured.
        QTest::newRow("words holding keywords") << "interval format_if x1" << "cpp" << QStringList{};
        QTest::newRow("sql ignores case") << "SELECT 1 FROM t -- c" << "sql"
                                          << QStringList{"keyword:SELECT", "number:1", "keyword:FROM", "comment:-- c"};
        // Without a known language no token is coloured, but the text must still come back whole
        // for the join check in tokens().
        QTest::newRow("unknown language") << "int x = 1; // y" << "brainfudge" << QStringList{};
        QTest::newRow("no language") << "int x = 1;" << "" << QStringList{};
    }

    void tokens()
    {
        QFETCH(QString, code);
        QFETCH(QString, language);
        QFETCH(QStringList, expected);
        QCOMPARE(coloured(code, language), expected);

        QString joined;
        for (const CodeHighlighter::Token &token : CodeHighlighter::tokenize(code, language))
            joined += token.text;
        // Catches characters lost, repeated or moved, including those in plain tokens, which
        // coloured() leaves out.
        QCOMPARE(joined, code);
    }

    void richTextUsesTheThemeAndEscapes()
    {
        const QString dark = CodeHighlighter::toRichText(QStringLiteral("if (a<b)\n\treturn; // c"), QStringLiteral("c"), true);
        QVERIFY(dark.contains(QStringLiteral("<span style=\"color:#c678dd\">if</span>")));
        // An unescaped "<" would be read by the rich text parser as the start of a tag.
        QVERIFY(dark.contains(QStringLiteral("a&lt;b")));
        // The tab is expected as eight spaces, while the line break stays a plain character.
        QVERIFY(dark.contains(QStringLiteral("\n        <span style=\"color:#c678dd\">return</span>")));
        QVERIFY(dark.contains(QStringLiteral("color:#5c6370; font-style:italic")));
        // The last argument picks the dark or light theme: the same keyword is #c678dd above and
        // #a626a4 here.
        const QString light = CodeHighlighter::toRichText(QStringLiteral("if"), QStringLiteral("c"), false);
        QVERIFY(light.contains(QStringLiteral("color:#a626a4")));
        QVERIFY(!CodeHighlighter::toRichText(QStringLiteral("if"), QStringLiteral("nope"), true).contains(QStringLiteral("span")));
    }
};

QTEST_GUILESS_MAIN(CodeHighlighterTest)
#include "tst_code_highlighter.moc"
