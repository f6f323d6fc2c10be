/*
 * Covers three questions about addresses in messages: which web address comes first in a text,
 * which parts of a plain text become links, and which addresses may be opened. The two searches
 * follow different rules, so the same text can give different results; the first keeps a trailing
 * comma and wants a lower-case scheme, while the second leaves a final full stop outside and takes
 * either case. The last check works on a parsed QUrl and does not depend on the searches. Each
 * slot reads its rows from the _data slot named after it.
 */
#include "features/chat/domain/message_text/message_links.h"

#include <QTest>

using namespace ostrel;

class MessageLinksTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void extractFirstUrl_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // empty: none

        QTest::newRow("with a comma after it") << "see https://example.org/a, ok" << "https://example.org/a,";
        QTest::newRow("first of two") << "http://one.example then https://two.example" << "http://one.example";
        QTest::newRow("www without a scheme") << "www.example.org" << "";
        QTest::newRow("upper-case scheme") << "HTTPS://EXAMPLE.ORG" << "";
        QTest::newRow("in angle brackets") << "<https://example.org>" << "https://example.org";
        QTest::newRow("ends at a quote") << "\"https://example.org/x\"" << "https://example.org/x";
        // At least one character must follow the slashes, and here a space does.
        QTest::newRow("scheme alone") << "https:// nothing" << "";
    }

    void extractFirstUrl()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // The ostrel:: is needed: inside the class the plain name would find this slot and not the
        // function. No result becomes an empty string, which equals the empty expected column.
        QCOMPARE(ostrel::extractFirstUrl(text).value_or(QString()), expected);
    }

    void plainTextLinks_data()
    {
        QTest::addColumn<QString>("text");
        // A flat list with two entries for each link, in the order of the text; two links give
        // four entries.
        QTest::addColumn<QStringList>("found"); // shown, target, shown, target...

        QTest::newRow("final full stop stays outside")
            << "Go to https://example.org/path." << QStringList{"example.org/path", "https://example.org/path"};
        // The shown text stays as typed, and only the target gains a scheme.
        QTest::newRow("www gets http") << "at www.example.org now" << QStringList{"www.example.org", "http://www.example.org"};
        QTest::newRow("any case") << "HTTP://EXAMPLE.ORG/A" << QStringList{"EXAMPLE.ORG/A", "HTTP://EXAMPLE.ORG/A"};
        // Commas and the closing bracket count as part of the address; only the space ends it.
        QTest::newRow("runs to white space") << "(https://example.org/a,b) x"
                                             << QStringList{"example.org/a,b)", "https://example.org/a,b)"};
        QTest::newRow("e-mail") << "write to bob.smith+x@mail.example.org!"
                                << QStringList{"bob.smith+x@mail.example.org", "mailto:bob.smith+x@mail.example.org"};
        // A typed mailto: stays in the shown text and is not added a second time to the target.
        QTest::newRow("mailto prefix") << "mailto:bob@example.org" << QStringList{"mailto:bob@example.org", "mailto:bob@example.org"};
        QTest::newRow("one-letter top level is no address") << "bob@example.x" << QStringList{};
        QTest::newRow("web and mail") << "https://a.example and c@d.example"
                                      << QStringList{"a.example", "https://a.example", "c@d.example", "mailto:c@d.example"};
        QTest::newRow("no address") << "just words." << QStringList{};
        QTest::newRow("after a colon") << "Contact:bob@example.org" << QStringList{"bob@example.org", "mailto:bob@example.org"};
        // Read once, not once from every position of the long word.
        QTest::newRow("after a very long word") << QString(100'000, QLatin1Char('a')) + " bob@example.org"
                                                << QStringList{"bob@example.org", "mailto:bob@example.org"};
    }

    void plainTextLinks()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, found);
        QStringList actual;
        for (const TextLink &link : findPlainTextLinks(text)) {
            actual << link.shown << link.target;
            QVERIFY(text.mid(link.start, link.length).endsWith(link.shown));
        }
        QCOMPARE(actual, found);
    }

    // Having the right scheme is not enough: a web address also needs a host and a mailto
    // something after the colon.
    void onlyWebAndMailAddressesOpen_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opens");

        QTest::newRow("https") << "https://example.org/a?b#c" << true;
        // QUrl turns schemes into lower case while parsing, so this opens like any http address.
        QTest::newRow("http") << "HTTP://example.org" << true;
        QTest::newRow("mailto") << "mailto:bob@example.org" << true;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("data") << "data:text/html,<b>x</b>" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("custom scheme") << "ms-settings:privacy" << false;
        QTest::newRow("no host") << "https:///path" << false;
        QTest::newRow("relative") << "/etc/passwd" << false;
        QTest::newRow("mailto without address") << "mailto:" << false;
    }

    void onlyWebAndMailAddressesOpen()
    {
        QFETCH(QString, address);
        QFETCH(bool, opens);
        // StrictMode makes a malformed address invalid; the default mode would try to repair it
        // first, and the test would judge a different address.
        QCOMPARE(isOpenableLink(QUrl(address, QUrl::StrictMode)), opens);
    }
};

QTEST_GUILESS_MAIN(MessageLinksTest)
#include "tst_message_links.moc"
