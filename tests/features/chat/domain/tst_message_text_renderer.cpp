/*
 * Tests how a message's plain and formatted bodies become a list of blocks to draw: rich text,
 * plain text, code or preformatted. Each test builds a renderer from colours, an optional
 * homeserver and, for spoilers, a reveal flag, then calls render() and inspects the strings. The
 * formatted body is used when something is left of it after sanitising, otherwise the plain one.
 * Later tests send overlong, deeply nested or expanding bodies and hold the output against the
 * renderer's limits. Expected strings are exact pieces of Qt rich text, so a change in attribute
 * order or spacing shows up here.
 */
#include "features/chat/domain/message_text/message_text_renderer.h"

#include <QRegularExpression>
#include <QTest>

using namespace ostrel;
using Kind = MessageTextBlock::Kind;

namespace {

// The first colour is used for links and the third for the bar of a quote. They differ, so
// swapping them in the renderer would fail a row.
const MessageTextColours colours{QColor("#6750a4"), QColor("#14000000"), QColor("#7d5260"), false};

// The deepest nesting of drawn quotes, lists and tables in rich text (a
// quote is drawn as a table).
int blockNesting(const QString &html)
{
    // Static, so the pattern is compiled once. The first group catches the slash of a closing tag,
    // and \b stops a longer tag name from matching.
    static const QRegularExpression tags(QStringLiteral("<(/?)(table|ul|ol)\\b"));
    int depth = 0;
    int deepest = 0;
    for (const auto &match : tags.globalMatch(html)) {
        // Opening tags add one, closing tags take one away: <ul><table></table></ul> goes 1, 2, 1,
        // 0 and yields 2.
        depth += match.capturedView(1).isEmpty() ? 1 : -1;
        deepest = std::max(deepest, depth);
    }
    return deepest;
}

QString kindName(Kind kind)
{
    // Without a default, a compiler can warn when a new kind has no name here. The names make a
    // failed comparison of kinds readable.
    switch (kind) {
    case Kind::RichText: return QStringLiteral("rich");
    case Kind::Plain: return QStringLiteral("plain");
    case Kind::Code: return QStringLiteral("code");
    case Kind::Preformatted: return QStringLiteral("pre");
    }
    return {};
}

} // namespace

class MessageTextRendererTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The kinds column gives every block in order. The strings in contains and lacks are looked
    // for in the text of all blocks joined together.
    void blocks_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("formattedBody");
        QTest::addColumn<bool>("withHomeserver");
        QTest::addColumn<QStringList>("kinds");
        QTest::addColumn<QStringList>("contains");
        QTest::addColumn<QStringList>("lacks");

        // Two spaces remain once the reply is removed, and white space alone does not count as
        // content. The plain body is then shown as sent, its own quoted line included.
        QTest::newRow("reply fallback only: the plain body")
            << "> quoted\n\nanswer" << "<mx-reply><blockquote>quoted</blockquote></mx-reply>  " << true
            << QStringList{"plain"} << QStringList{"&gt; quoted<br><br>answer"} << QStringList{};
        QTest::newRow("empty formatted body: the plain body") << "hi" << "" << true << QStringList{"plain"}
                                                               << QStringList{"hi"} << QStringList{};
        // The plain body is escaped and its addresses are linked in the same pass; the final full
        // stop stays behind the closing tag.
        QTest::newRow("plain body escapes markup") << "<b>not bold</b> & www.example.org." << "" << true << QStringList{"plain"}
            << QStringList{"&lt;b&gt;not bold&lt;/b&gt; &amp; ", "<a href=\"http://www.example.org\">www.example.org</a>."}
            << QStringList{"<b>"};
        QTest::newRow("reply fallback removed before the answer") << "answer" << "<mx-reply>old</mx-reply><b>answer</b>" << true
                                                                   << QStringList{"rich"} << QStringList{"<b>answer</b>"}
                                                                   << QStringList{"old"};
        QTest::newRow("links in the primary colour, underlined") << "" << "<a href=\"https://example.org\">e</a>" << true
            << QStringList{"rich"} << QStringList{"<a href=\"https://example.org\" style=\"color:#6750a4; text-decoration:underline\">e</a>"}
            << QStringList{};
        QTest::newRow("emoticon from the homeserver, 32 high") << "" << "<img data-mx-emoticon src=\"mxc://example.org/cat\" alt=\":cat:\">"
            << true << QStringList{"rich"}
            << QStringList{"<img src=\"image://media/https%3A%2F%2Fmatrix.example.org%2F_matrix%2Fclient%2Fv1%2Fmedia%2Fdownload%2Fexample.org%2Fcat\" height=\"32\""}
            << QStringList{"width"};
        // Without a homeserver there is nowhere to load the picture from, so the alt text takes
        // its place. The next row has no alt and falls back to a fixed word.
        QTest::newRow("emoticon without a homeserver: its text") << "" << "<img data-mx-emoticon src=\"mxc://example.org/cat\" alt=\":cat:\">"
                                                                  << false << QStringList{"rich"} << QStringList{"font-size:14px\">:cat:"}
                                                                  << QStringList{"<img"};
        QTest::newRow("emoticon from the web without alt: :emoji:") << "" << "<img data-mx-emoticon src=\"https://x.example/a.png\">"
                                                                     << true << QStringList{"rich"} << QStringList{":emoji:"}
                                                                     << QStringList{"<img", "x.example"};
        QTest::newRow("picture 300 wide") << "" << "<img src=\"mxc://example.org/p\">" << true << QStringList{"rich"}
                                          << QStringList{"width=\"300\""} << QStringList{"height"};
        // No block at all, not even the plain body: the formatted body does have content, it
        // merely draws nothing. The choice between the bodies comes before rendering.
        QTest::newRow("picture without a homeserver: nothing") << "body" << "<img src=\"mxc://example.org/p\">" << false
                                                               << QStringList{} << QStringList{} << QStringList{"<img"};
        // A code block cannot share a block with text, so it splits the message in three. The
        // language is found although another class precedes it.
        QTest::newRow("code block with its language") << "" << "<p>see</p><pre><code class=\"x language-python\">def f(): pass</code></pre>tail"
                                                      << true << QStringList{"rich", "code", "rich"}
                                                      << QStringList{"color:#a626a4\">def</span>"} << QStringList{};
        // Still a code block, only without colour spans: an unknown language changes the look, not
        // the kind.
        QTest::newRow("code in an unknown language: uncoloured") << "" << "<pre><code class=\"language-nope\">def f</code></pre>" << true
                                                                 << QStringList{"code"} << QStringList{"def f"} << QStringList{"span"};
        // A pre without a code element gets its own kind and is not coloured; both spaces must
        // survive.
        QTest::newRow("pre without code") << "" << "<pre>a  b</pre>" << true << QStringList{"pre"} << QStringList{"a  b"}
                                          << QStringList{"span"};
        // The bar is a table cell 3 wide, filled with the third colour, beside the cell with the
        // quoted text.
        QTest::newRow("quote with its bar") << "" << "<blockquote>q</blockquote>" << true << QStringList{"rich"}
                                            << QStringList{"<td width=\"3\" bgcolor=\"#7d5260\"></td><td style=\"padding-left:8px\">q</td>"}
                                            << QStringList{"<blockquote"};
        QTest::newRow("strike and details in Qt's terms") << "" << "<del>a</del><strike>b</strike><details><summary>s</summary>d</details>"
                                                          << true << QStringList{"rich"} << QStringList{"<s>a</s><s>b</s><div><div>s</div>d</div>"}
                                                          << QStringList{"del>", "strike", "details"};
        QTest::newRow("colours") << "" << "<font data-mx-color=\"#ff0000\" data-mx-bg-color=\"#00ff00\">c</font>" << true
                                 << QStringList{"rich"} << QStringList{"<span style=\"color:#ff0000; background-color:#00ff00\">c</span>"}
                                 << QStringList{};
    }

    void blocks()
    {
        QFETCH(QString, body);
        QFETCH(QString, formattedBody);
        QFETCH(bool, withHomeserver);
        QFETCH(QStringList, kinds);
        QFETCH(QStringList, contains);
        QFETCH(QStringList, lacks);

        // An absent homeserver is passed as nullopt and not as an empty QUrl, since the two rows
        // without one expect a different result.
        const std::optional<QUrl> homeserver =
            withHomeserver ? std::optional(QUrl(QStringLiteral("https://matrix.example.org"))) : std::nullopt;
        const QList<MessageTextBlock> blocks = MessageTextRenderer(colours, homeserver).render(body, formattedBody);
        QStringList actualKinds;
        QString all;
        for (const MessageTextBlock &block : blocks) {
            actualKinds << kindName(block.kind);
            // Only the drawn text is collected, so what a row expects of a code block must be
            // found in its coloured form and not in the copy of its source.
            all += block.text;
        }
        // Kinds are compared first: a missing or extra block then shows as such and not as a
        // missing string.
        QCOMPARE(actualKinds, kinds);
        for (const QString &part : contains)
            QVERIFY2(all.contains(part), qPrintable(all));
        for (const QString &part : lacks)
            QVERIFY2(!all.contains(part), qPrintable(all));
    }

    // A spoiler's text, and any link or picture in it, is left out until the
    // spoilers are revealed; its bar links to the reveal, sized by the text.
    void spoilersHideTheirTextUntilRevealed()
    {
        // The first spoiler holds the 10 characters of "Bruce dies", with a link in the middle.
        // The second holds 100, more than a bar may show.
        const QString formatted = QStringLiteral("before <span data-mx-spoiler=\"plot\">Bruce <a href=\"https://x.example\">dies</a></span> "
                                                 "after <span data-mx-spoiler>%1</span>")
                                      .arg(QString(100, u'x'));
        const QUrl homeserver(QStringLiteral("https://matrix.example.org"));
        // value(0) returns an empty block if nothing was rendered, so the checks below report a
        // failure where first() would assert.
        const QString hidden = MessageTextRenderer(colours, homeserver).render(QStringLiteral("body"), formatted).value(0).text;
        QVERIFY2(hidden.contains(QStringLiteral("before")) && hidden.contains(QStringLiteral("after")), qPrintable(hidden));
        for (const char *secret : {"Bruce", "dies", "x.example", "xxx"})
            QVERIFY2(!hidden.contains(QLatin1String(secret)), qPrintable(hidden));
        const QString link = QStringLiteral("<a href=\"%1\"").arg(MessageTextRenderer::spoilerLink);
        // One link for each spoiler, although the first also contains a link of its own; that one
        // must not split its bar.
        QCOMPARE(hidden.count(link), 2);
        // A bar has one block character for each hidden character, up to the maximum. Ten fit the
        // first spoiler; the 100 of the second stop at maxSpoilerBlocks, and one more must not
        // occur.
        QVERIFY(hidden.contains(QString(10, QChar(0x2588))));
        QVERIFY(hidden.contains(QString(MessageTextRenderer::maxSpoilerBlocks, QChar(0x2588))));
        QVERIFY(!hidden.contains(QString(MessageTextRenderer::maxSpoilerBlocks + 1, QChar(0x2588))));

        // The third argument reveals the spoilers. The same body must then show every hidden word
        // and target, with no reveal link left.
        const QString shown = MessageTextRenderer(colours, homeserver, true).render(QStringLiteral("body"), formatted).value(0).text;
        for (const char *secret : {"Bruce", "dies", "https://x.example", "xxx"})
            QVERIFY2(shown.contains(QLatin1String(secret)), qPrintable(shown));
        QVERIFY(!shown.contains(MessageTextRenderer::spoilerLink));
    }

    // Longer than any event a homeserver takes: cut, marked, and never in
    // the middle of a character.
    void overlongBodiesAreCut()
    {
        const MessageTextRenderer renderer(colours, std::nullopt);
        const QString emoji = QStringLiteral("\U0001F600");
        // Each emoji takes two UTF-16 units, and the letters fill all but one unit of the limit. A
        // cut exactly at the limit would split the first emoji, so it has to fall one unit
        // earlier, where the ellipsis goes.
        const QString body = QString(MessageTextRenderer::maxBodyLength - 1, QLatin1Char('a')) + emoji.repeated(1000);
        const QString plain = renderer.render(body, {}).first().text;
        QCOMPARE(plain, QString(MessageTextRenderer::maxBodyLength - 1, QLatin1Char('a')) + QChar(0x2026));

        // A million characters in a paragraph that is never closed. The 100 characters allowed
        // beyond the limit leave room for the tags and the mark.
        const QList<MessageTextBlock> html = renderer.render({}, QStringLiteral("<p>") + QStringLiteral("word ").repeated(200'000));
        QCOMPARE(html.size(), 1);
        QVERIFY(html.first().text.size() < MessageTextRenderer::maxBodyLength + 100);
        // The mark goes inside the paragraph and the closing tag is still written, so cutting
        // leaves balanced markup.
        QVERIFY(html.first().text.endsWith(QStringLiteral("\u2026</p>")));
    }

    // Any room member can send quotes or lists nested a hundred deep: Qt's
    // layout time grows fourfold every two levels of them. Beyond a few
    // levels they are drawn as text, and every level's text stays.
    void deepNestingIsDrawnAsText_data()
    {
        QTest::addColumn<QString>("open");
        QTest::addColumn<QString>("close");
        QTest::newRow("quotes") << "<blockquote>q" << "</blockquote>";
        QTest::newRow("lists") << "<ul><li>q" << "</li></ul>";
        // This row and the next nest two drawn blocks per level, so 100 levels ask for a depth of
        // 200. Mixing the kinds shows that they share one limit.
        QTest::newRow("numbered lists in quotes") << "<blockquote><ol><li>q" << "</li></ol></blockquote>";
        QTest::newRow("tables in lists") << "<ul><li><table><tr><td>q" << "</td></tr></table></li></ul>";
    }

    void deepNestingIsDrawnAsText()
    {
        QFETCH(QString, open);
        QFETCH(QString, close);
        QString html;
        // Every level gets its own number after the q of the opening part: "q0 ", "q1 " and so on
        // up to "q99 ".
        for (int level = 0; level < 100; ++level)
            html += open + QString::number(level) + QLatin1Char(' ');
        html += close.repeated(100);
        const QList<MessageTextBlock> blocks = MessageTextRenderer(colours, std::nullopt).render({}, html);
        QCOMPARE(blocks.size(), 1);
        const QString &text = blocks.first().text;
        QVERIFY2(blockNesting(text) <= MessageTextRenderer::maxBlockNesting, qPrintable(text.left(2000)));
        // The lower bound rules out the easy way of meeting the limit, drawing no nesting at all.
        QVERIFY(blockNesting(text) >= 2);
        // The space after the number matters: without it "q1" would also be found in "q10". Level
        // 99 lies far beyond the limit and must still be readable.
        for (int level : {0, 1, 50, 99})
            QVERIFY2(text.contains(QStringLiteral("q%1 ").arg(level)), qPrintable(text.left(2000)));
    }

    // Short bodies that expand: unclosed formatting that the parser reopens
    // in every block, addresses that each become a styled link, pictures
    // that each become a long address. The rich text stays bounded.
    void expandingBodiesStayBounded_data()
    {
        QTest::addColumn<QString>("html");
        QString reopened;
        // The number is padded to six decimal digits, so i = 7 gives #000007. That makes 90
        // different colours, all in the form the sanitizer accepts.
        for (int i = 0; i < 90; ++i)
            reopened += QStringLiteral("<font color=\"#%1\">").arg(i, 6, 10, QLatin1Char('0'));
        reopened += QStringLiteral("<p>x</p>").repeated(6000);
        QTest::newRow("reopened formatting") << reopened;
        // Each address of 11 characters and a space gains an opening tag of over 70, with its
        // target and style.
        QTest::newRow("bare addresses") << QStringLiteral("https://a.b ").repeated(5000);
        QTest::newRow("pictures") << QStringLiteral("<img src=\"mxc://a/b\">").repeated(3000);
        QTest::newRow("colour spans") << QStringLiteral("<font color=\"#ff0000\">x</font>").repeated(2000);
    }

    void expandingBodiesStayBounded()
    {
        QFETCH(QString, html);
        // The inputs have roughly 50,000 to 63,000 characters. If one were over the body limit it
        // would be cut early, and the test would no longer reach the limit on the output.
        QVERIFY(html.size() <= MessageTextRenderer::maxBodyLength);
        const QList<MessageTextBlock> blocks =
            MessageTextRenderer(colours, QUrl(QStringLiteral("https://matrix.example.org"))).render({}, html);
        qsizetype length = 0;
        for (const MessageTextBlock &block : blocks)
            length += block.text.size();
        // The lengths are added up over all blocks, so splitting a message into many blocks does
        // not get round the limit. The last piece may run over it by up to 4096 characters.
        QVERIFY2(length <= MessageTextRenderer::maxRichTextLength + 4096, qPrintable(QString::number(length)));
    }

    // Copying takes the code as sent: tabs and all.
    void codeBlockKeepsItsCodeForCopying()
    {
        // One block carries the code twice. The code field has its entities decoded and the tab
        // intact, while the text field is coloured rich text in which the tab has become a run of
        // spaces.
        const QList<MessageTextBlock> blocks =
            MessageTextRenderer(colours, std::nullopt).render({}, QStringLiteral("<pre><code class=\"language-c\">int\tx; // &lt;y&gt;</code></pre>"));
        QCOMPARE(blocks.size(), 1);
        QCOMPARE(blocks.first().code, QStringLiteral("int\tx; // <y>"));
        QCOMPARE(blocks.first().language, QStringLiteral("c"));
        QVERIFY(blocks.first().text.contains(QStringLiteral("int</span>        x")));
    }

    // Custom-emoji spans of a plain body become their pictures; spans that
    // overlap, run past the text or are empty stay text, and a formatted
    // body ignores them.
    void customEmojiSpans_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QList<CustomEmojiEntity>>("spans");
        QTest::addColumn<QString>("text");
        // The id of the span goes into the image address; the size is fixed at 20 by 20.
        const QString img = QStringLiteral("<img src=\"image://customemoji/%1\" width=\"20\" height=\"20\">");
        // A span is start, length and id, counted in UTF-16 units of the raw body: the emoji
        // starts at 6 and takes 2. Escaping turns <b> into a longer string, so positions must be
        // applied before it.
        QTest::newRow("one inside links and markup") << "a <b> 😀 https://x.org" << QList<CustomEmojiEntity>{{6, 2, 7}}
                                                     << "a &lt;b&gt; " + img.arg(7) + " <a href=\"https://x.org\">x.org</a>";
        // The spans are put in order of position first; taken as given, the second would lie
        // behind text already written.
        QTest::newRow("two, given out of order") << "😀😀" << QList<CustomEmojiEntity>{{2, 2, 9}, {0, 2, 8}} << img.arg(8) + img.arg(9);
        // The spans share position 2. The one that starts earlier wins and covers "abc", the other
        // is dropped whole, and "d" remains as text.
        QTest::newRow("overlapping") << "abcd" << QList<CustomEmojiEntity>{{0, 3, 1}, {2, 2, 2}} << img.arg(1) + "d";
        // 1 + 5 is beyond the 2 characters of the body. The span is ignored, not shortened to fit.
        QTest::newRow("past the end") << "ab" << QList<CustomEmojiEntity>{{1, 5, 1}} << "ab";
        QTest::newRow("negative or empty") << "ab" << QList<CustomEmojiEntity>{{-1, 2, 1}, {1, 0, 2}} << "ab";
    }

    void customEmojiSpans()
    {
        QFETCH(QString, body);
        QFETCH(QList<CustomEmojiEntity>, spans);
        const QList<MessageTextBlock> blocks = MessageTextRenderer(colours, std::nullopt).render(body, {}, spans);
        QCOMPARE(blocks.size(), 1);
        QCOMPARE(kindName(blocks.first().kind), QStringLiteral("plain"));
        // QTEST compares with the column of that name in the current row, so it needs no QFETCH.
        QTEST(blocks.first().text, "text");
        // The positions refer to the plain body and would point at the wrong places in a formatted
        // one, so there they must have no effect.
        QVERIFY(!MessageTextRenderer(colours, std::nullopt).render(body, "<b>bold</b>", spans).first().text.contains("customemoji"));
    }
};

// The moc output is included below because the class with Q_OBJECT is declared in this source file
// and not in a header.
QTEST_GUILESS_MAIN(MessageTextRendererTest)
#include "tst_message_text_renderer.moc"
