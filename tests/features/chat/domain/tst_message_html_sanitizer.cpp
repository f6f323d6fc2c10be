/*
 * Checks that untrusted message HTML comes out of the sanitizer as a small tree of allowed
 * elements, and that this tree renders without dangerous leftovers. Helpers write a tree back as
 * compact HTML, count its nodes or measure its depth, so expectations can be plain strings and
 * numbers. Slots ending in _data fill rows that Qt Test feeds one by one to the slot of the same
 * name. Some rows go on through the renderer, which shows both stages agreeing on one input. The
 * remaining slots feed huge or deeply nested bodies and compare the result with the sanitizer's
 * own limits.
 */
#include "features/chat/domain/message_text/message_html_sanitizer.h"
#include "features/chat/domain/message_text/message_text_renderer.h"

#include <QTest>

using namespace ostrel;

namespace {

// The sanitised tree written back as compact HTML: attributes in their kept
// order, text unescaped.
QString written(const SafeHtmlNode &node)
{
    // Text nodes end the recursion. Because their text is not escaped, a literal < looks like
    // markup in the result: &lt; before a link is written as "<<a".
    if (node.isText())
        return node.text;
    QString html = QLatin1Char('<') + node.tag;
    // The two-argument arg() fills both places in one pass, so a "%1" inside a name or value is
    // left as it is.
    for (const auto &[name, value] : node.attributes)
        html += QStringLiteral(" %1=\"%2\"").arg(name, value);
    html += QLatin1Char('>');
    for (const SafeHtmlNode &child : node.children)
        html += written(child);
    // Every element gets a closing tag, even one that HTML leaves without, so expectations must
    // say <img ...></img>.
    return html + QStringLiteral("</") + node.tag + QLatin1Char('>');
}

QString sanitized(const QString &html)
{
    const QString body = written(MessageHtmlSanitizer::sanitize(html));
    // "<body>" is 6 characters long and "</body>" 7, hence 13. For "<body>hi</body>", 15
    // characters, this takes 2 from position 6: "hi".
    return body.mid(6, body.size() - 13); // without <body> and </body>
}

// Counts the node itself as well as everything below it, text nodes included: a body holding only
// <b>x</b> gives 3.
int nodesOf(const SafeHtmlNode &node)
{
    int nodes = 1;
    for (const SafeHtmlNode &child : node.children)
        nodes += nodesOf(child);
    return nodes;
}

// A node without children has depth 1, so <b>x</b> in a body gives 3: body, b and its text.
int depthOf(const SafeHtmlNode &node)
{
    int deepest = 0;
    for (const SafeHtmlNode &child : node.children)
        deepest = std::max(deepest, depthOf(child));
    return deepest + 1;
}

// Joins what is drawn and what would be copied, so a search for a forbidden string covers both
// fields of each block.
QString allRendered(const QList<MessageTextBlock> &blocks)
{
    QString all;
    for (const MessageTextBlock &block : blocks)
        all += block.text + block.code;
    return all;
}

// The eight-digit colour is read as #AARRGGBB: black with an alpha of 0x14, 20 of 255.
const MessageTextColours colours{QColor("#6750a4"), QColor("#14000000"), QColor("#6750a4"), false};
const QUrl homeserver(QStringLiteral("https://matrix.example.org"));

} // namespace

class MessageHtmlSanitizerTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row pairs raw input with the exact tree expected, in the form that written() produces.
    // Attribute order therefore matters in the expected column.
    void hostileInputIsMadeSafe_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("expected");

        QTest::newRow("script") << "<p>hi<script>alert(1)</script></p>" << "<p>hi</p>";
        QTest::newRow("style") << "<style>p{color:red}</style><b>bold</b>" << "<b>bold</b>";
        QTest::newRow("event attributes") << "<b onclick=\"x()\" onmouseover='y'>t</b>" << "<b>t</b>";
        // A link whose scheme is refused loses its element but not its words, so the sentence
        // around it still reads.
        QTest::newRow("javascript link") << "<a href=\"javascript:alert(1)\">click</a>" << "click";
        QTest::newRow("javascript link, spaced and mixed case") << "<a href=\" JaVaScRiPt:alert(1)\">click</a>" << "click";
        QTest::newRow("data link") << "<a href=\"data:text/html;base64,PHNjcmlwdD4=\">x</a>" << "x";
        QTest::newRow("file link") << "<a href=\"file:///etc/passwd\">x</a>" << "x";
        QTest::newRow("link attributes") << "<a href=\"https://example.org\" target=\"_blank\" rel=\"opener\" style=\"x\">e</a>"
                                         << "<a href=\"https://example.org\">e</a>";
        QTest::newRow("mailto link") << "<a href=\"mailto:bob@example.org\">bob@example.org</a>"
                                     << "<a href=\"mailto:bob@example.org\">bob@example.org</a>";
        // A refused picture address is emptied while the img itself stays, which keeps the alt
        // text available to the renderer.
        QTest::newRow("img from a file") << "<img src=\"file:///etc/passwd\" alt=\"pw\">" << "<img src=\"\" alt=\"pw\"></img>";
        QTest::newRow("img from the web") << "<img src=\"https://tracker.example/p.png\" onerror=\"x\">" << "<img src=\"\"></img>";
        QTest::newRow("img from mxc") << "<img src=\"mxc://example.org/abc\" width=\"9999\" alt=\"cat\">"
                                      << "<img src=\"mxc://example.org/abc\" alt=\"cat\"></img>";
        // These elements go together with their content, unlike the unknown ones in the next row,
        // which are only unwrapped.
        QTest::newRow("iframe and object") << "<iframe src=\"https://evil.example\">inside</iframe><object>o</object>after" << "after";
        QTest::newRow("unknown element keeps its text") << "<marquee><blink>moving</blink></marquee>" << "moving";
        QTest::newRow("unclosed tags") << "<b>bold <i>both" << "<b>bold <i>both</i></b>";
        // HTML parsing ignores a stray </div> or </b>, but turns a stray </p> into an empty
        // paragraph. That is why one appears after the text.
        QTest::newRow("stray closing tags") << "</div></b>text</p>" << "text<p></p>";
        // A colour survives only in #rrggbb form: the named "red" and the url() are dropped, and
        // the attribute that fits stays.
        QTest::newRow("colours only as #rrggbb")
            << "<font color=\"red\" data-mx-color=\"#FF0000\" data-mx-bg-color=\"url(x)\">c</font>"
            << "<font data-mx-color=\"#FF0000\">c</font>";
        QTest::newRow("span style dropped") << "<span style=\"position:fixed\" data-mx-bg-color=\"#00ff00\">s</span>"
                                            << "<span data-mx-bg-color=\"#00ff00\">s</span>";
        QTest::newRow("spoiler kept on a span only") << "<span data-mx-spoiler=\"why\">s</span><b data-mx-spoiler>b</b>"
                                                     << "<span data-mx-spoiler=\"why\">s</span><b>b</b>";
        // The class list is searched for the entry starting with language-, and what follows the
        // prefix becomes a separate language attribute.
        QTest::newRow("code language after another class") << "<pre><code class=\"x language-rust\">f</code></pre>"
                                                           << "<pre><code language=\"rust\">f</code></pre>";
        // The quote is part of the class value here, as the attribute is in single quotes. A name
        // with such a character is dropped whole, not trimmed to "a".
        QTest::newRow("code language with markup") << "<pre><code class='language-a\"onload=b'>f</code></pre>"
                                                   << "<pre><code>f</code></pre>";
        QTest::newRow("reply fallback") << "<mx-reply><blockquote><a href=\"https://matrix.to/#/x\">In reply to</a></blockquote></mx-reply>answer"
                                        << "answer";
        // Only the invisible characters go; the ordinary space before the x is kept.
        QTest::newRow("zero-width and bidi overrides")
            << QStringLiteral("exa\u200Bmple\u202Egnp.exe\u202C \u2066x\u2069\uFEFF")
            << "examplegnp.exe x";
        // Text that itself reads as an address must agree with the link. If the hosts differ, the
        // text is replaced by the real target.
        QTest::newRow("link text naming another host shows the target")
            << "<a href=\"https://evil.example/login\">https://bank.example.com</a>"
            << "<a href=\"https://evil.example/login\">https://evil.example/login</a>";
        QTest::newRow("bare host text naming another host")
            << "<a href=\"https://evil.example/\">bank.example.com/login</a>"
            << "<a href=\"https://evil.example/\">https://evil.example/</a>";
        // The comparison is about the host and ignores case, so a missing scheme or query in the
        // text does not count as a difference.
        QTest::newRow("link text naming its own host stays")
            << "<a href=\"https://example.org/a?b\">Example.org/a</a>" << "<a href=\"https://example.org/a?b\">Example.org/a</a>";
        QTest::newRow("link text that is no address stays")
            << "<a href=\"https://example.org\">the docs</a>" << "<a href=\"https://example.org\">the docs</a>";
        // The hidden character must be gone before the hosts are compared; otherwise the text
        // might not be recognised as a host and would stay.
        QTest::newRow("hidden characters cannot disguise a host")
            << QStringLiteral("<a href=\"https://evil.example\">bank\u200B.example.com</a>")
            << "<a href=\"https://evil.example\">https://evil.example</a>";
        QTest::newRow("mailto text naming another address")
            << "<a href=\"mailto:eve@evil.example\">bob@bank.example</a>"
            << "<a href=\"mailto:eve@evil.example\">mailto:eve@evil.example</a>";
    }

    void hostileInputIsMadeSafe()
    {
        QFETCH(QString, html);
        QFETCH(QString, expected);
        QCOMPARE(sanitized(html), expected);

        // Rendering starts again from the raw HTML, so the renderer's own use of the sanitizer is
        // tested too. The list of forbidden strings applies to every row: a new row whose visible
        // text legitimately contains "file:" would fail here.
        const QString rendered = allRendered(MessageTextRenderer(colours, homeserver).render(QStringLiteral("plain"), html));
        for (const char *forbidden : {"<script", "javascript:", "data:", "file:", "onclick", "onerror", "tracker.example", "\u202E"})
            QVERIFY2(!rendered.contains(QString::fromUtf8(forbidden), Qt::CaseInsensitive), qPrintable(rendered));
    }

    // A bare address becomes a link, also in code, with the punctuation that
    // follows it; inside a link or an attribute it stays as it is.
    void bareAddressesBecomeLinks()
    {
        // The comma belongs to the address because a bare address runs up to white space or the
        // next tag. The second address is already a link and must not be wrapped again.
        QCOMPARE(sanitized("see https://example.org/a, then <a href=\"https://x.org\">https://x.org</a> "
                           "<code>http://c.org</code>"),
                 QStringLiteral("see <a href=\"https://example.org/a,\">https://example.org/a,</a> then "
                                "<a href=\"https://x.org\">https://x.org</a> "
                                "<code><a href=\"http://c.org\">http://c.org</a></code>"));
        // The entities are decoded before addresses are looked for, so the address has to stop at
        // the > character.
        QCOMPARE(sanitized("&lt;https://example.org&gt;"),
                 QStringLiteral("<<a href=\"https://example.org\">https://example.org</a>>"));
    }

    // gumbo took 16 s and 3.2 GB for 20,000 nested elements.
    void deepNestingIsFlattened_data()
    {
        QTest::addColumn<QString>("html");
        // Three elements a level, all closed properly. The rows below never close theirs, so the
        // nesting has to be limited without relying on end tags.
        QTest::newRow("1,000 nested tables")
            << QStringLiteral("<table><tr><td>").repeated(1000) + "deep" + QStringLiteral("</td></tr></table>").repeated(1000);
        QTest::newRow("20,000 unclosed divs") << QStringLiteral("<div>").repeated(20000) + "deep";
        QTest::newRow("20,000 unclosed bold") << QStringLiteral("<b>").repeated(20000) + "deep";
    }

    void deepNestingIsFlattened()
    {
        QFETCH(QString, html);
        const SafeHtmlNode body = MessageHtmlSanitizer::sanitize(html);
        QCOMPARE(body.textContent().trimmed(), QStringLiteral("deep"));
        // The parsed tree can be deeper than the tags in the source, as HTML parsing puts a tbody
        // between table and tr. The bound is therefore a multiple of the limit.
        QVERIFY2(depthOf(body) <= 3 * MessageHtmlSanitizer::maxNesting, qPrintable(QString::number(depthOf(body))));

        const QString rendered = allRendered(MessageTextRenderer(colours, homeserver).renderHtml(body));
        // These tables sit one inside the other, so counting their opening tags gives the nesting
        // depth.
        QVERIFY(rendered.count(QStringLiteral("<table border")) <= MessageTextRenderer::maxTableNesting);
        QVERIFY(rendered.contains(QStringLiteral("deep")));
    }

    // Flattening works on the HTML string before it is parsed. Below the limit it must return the
    // input unchanged, including br and img without end tags, a tag inside a comment and a lone <.
    // With a limit of 2, i and b fill the levels, so u loses both its tags but keeps its x.
    void flatteningKeepsShallowMarkupAndAllText()
    {
        const QString shallow = QStringLiteral("<p>a <b>b<br/>c</b> <img src=x> d</p><!-- <x> -->1 < 2");
        QCOMPARE(MessageHtmlSanitizer::flattenNesting(shallow, 3), shallow);
        QCOMPARE(MessageHtmlSanitizer::flattenNesting(QStringLiteral("<i><b><u>x</u></b></i>y"), 2),
                 QStringLiteral("<i><b>x</b></i>y"));
    }

    // Each is read in time proportional to its length.
    void longLinkTextsAreCheckedOnce_data()
    {
        // Texts of about 60,000 characters that resemble the start of a host or mail address
        // without being one. Starting afresh at each character would take some 1.8 billion steps.
        QTest::addColumn<QString>("text");
        QTest::newRow("one long word") << QString(60'000, QLatin1Char('a'));
        QTest::newRow("many labels") << QStringLiteral("a.").repeated(30'000) + "1";
        QTest::newRow("many at signs") << QStringLiteral("a@").repeated(30'000);
    }

    void longLinkTextsAreCheckedOnce()
    {
        QFETCH(QString, text);
        const QString html = QStringLiteral("<a href=\"https://example.org\">%1</a>").arg(text);
        // None of these texts names another host, so each must come back whole and not be replaced
        // by the target.
        QCOMPARE(MessageHtmlSanitizer::sanitize(html).textContent(), text);
    }

    // However many elements a body parses into, the tree keeps a bounded
    // number of them, from the start.
    void treeKeepsAtMostMaxNodes()
    {
        // 100,000 elements with a text node each make 200,000 nodes. The extra 1 in the bound is
        // the body, which nodesOf counts too.
        const SafeHtmlNode body = MessageHtmlSanitizer::sanitize(QStringLiteral("<b>x</b><i>y</i>").repeated(50'000));
        QVERIFY2(nodesOf(body) <= 1 + MessageHtmlSanitizer::maxNodes, qPrintable(QString::number(nodesOf(body))));
        QVERIFY(body.textContent().startsWith(QStringLiteral("xyxy")));
    }

    void megabyteOfTextIsKept()
    {
        // 1,048,576 characters in one unclosed paragraph. They form few nodes, so the node limit
        // must not shorten them; cutting by length is left to the renderer.
        const QString text(1 << 20, QLatin1Char('a'));
        const SafeHtmlNode body = MessageHtmlSanitizer::sanitize(QStringLiteral("<p>") + text);
        QCOMPARE(body.textContent().size(), text.size());
    }
};

// Runs on QCoreApplication, without a display: trees, colours and rich text strings need no
// window.
QTEST_GUILESS_MAIN(MessageHtmlSanitizerTest)
#include "tst_message_html_sanitizer.moc"
