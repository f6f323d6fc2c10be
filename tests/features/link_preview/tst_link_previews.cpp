// Link previews: which addresses count as public, what a page's head gives,
// and the fetcher against a loopback server reached through the test-only
// host switch, refusing everything that is not a public web page.

#include "features/link_preview/data/link_preview_repository.h"
#include "features/link_preview/data/page_metadata.h"
#include "features/link_preview/data/public_address.h"
#include "features/link_preview/data/safe_page_fetcher.h"
#include "features/link_preview/presentation/providers/link_previews.h"

#include "matrix/matrix_test_support.h"
#include "support/png.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

using namespace ostrel;
using ostrel::matrix::test::await;

namespace {

const QByteArray page = "<!doctype html><html><head><title>Plain title</title>"
                        "<meta property=\"og:title\" content=\"The Title\">"
                        "<meta name=\"description\" content=\"What it is about\">"
                        "<meta property=\"og:image\" content=\"/pictures/card.png\">"
                        "<meta property=\"og:site_name\" content=\"Example\">"
                        "</head><body><meta property=\"og:title\" content=\"Not this\"></body></html>";

// Answers by path: a complete page, a redirect, a body that never ends, a
// body larger than it may be, or one that stops arriving.
class PageServer
{
public:
    PageServer()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

    quint16 port() const { return m_server.serverPort(); }
    QString url(const QString &host, const QString &path) const { return QStringLiteral("http://%1:%2%3").arg(host).arg(port()).arg(path); }
    QStringList paths;
    QByteArray lastHost;

private:
    void serve(QTcpSocket *socket)
    {
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            if (!buffer->contains("\r\n\r\n") || buffer->isEmpty())
                return;
            const QString path = QString::fromLatin1(buffer->split(' ').value(1));
            const qsizetype host = buffer->toLower().indexOf("\r\nhost: ");
            lastHost = host < 0 ? QByteArray() : buffer->mid(host + 8, buffer->indexOf("\r\n", host + 2) - host - 8);
            buffer->clear();
            paths.append(path);
            answer(socket, path);
        });
    }

    void answer(QTcpSocket *socket, const QString &path)
    {
        const QByteArray html = "HTTP/1.0 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n";
        if (path == QLatin1String("/page")) {
            socket->write(html + "Content-Length: " + QByteArray::number(page.size()) + "\r\n\r\n" + page);
            socket->disconnectFromHost();
        } else if (path == QLatin1String("/pictures/card.png")) {
            const QByteArray png = ostrel::testing::pngOf(QSize(40, 20));
            socket->write("HTTP/1.0 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + QByteArray::number(png.size()) + "\r\n\r\n" + png);
            socket->disconnectFromHost();
        } else if (path == QLatin1String("/empty")) {
            socket->write(html + "\r\n<html><head><title>null</title></head></html>");
            socket->disconnectFromHost();
        } else if (path.startsWith(QLatin1String("/redirect"))) {
            socket->write("HTTP/1.0 302 Found\r\nLocation: " + path.mid(int(qstrlen("/redirect?to="))).toUtf8() + "\r\n\r\n");
            socket->disconnectFromHost();
        } else if (path == QLatin1String("/huge")) {
            socket->write(html + "Content-Length: 52428800\r\n\r\n<html><head>");
            stream(socket);
        } else if (path == QLatin1String("/endless")) {
            socket->write(html + "\r\n<html><head>");
            stream(socket);
        } else if (path == QLatin1String("/stall")) {
            socket->write(html + "\r\n<html><head><title>Never ends");
        } else {
            socket->write("HTTP/1.0 404 Not Found\r\n\r\n");
            socket->disconnectFromHost();
        }
    }

    // Writes comment filler for as long as the connection lasts.
    static void stream(QTcpSocket *socket)
    {
        auto *timer = new QTimer(socket);
        QObject::connect(timer, &QTimer::timeout, socket, [socket] {
            if (socket->bytesToWrite() < 1024 * 1024)
                socket->write("<!--" + QByteArray(64 * 1024, 'x') + "-->");
        });
        timer->start(1);
    }

    QTcpServer m_server;
};

} // namespace

class TestLinkPreviews : public QObject
{
    Q_OBJECT

    PageServer m_server;

    static SafePageFetcher testFetcher()
    {
        SafePageFetcher::Options options;
        options.loopbackTestHost = QStringLiteral("localhost");
        options.timeoutMs = 3000;
        return SafePageFetcher(options);
    }

    // The fetch's failure, or an empty text when it succeeded.
    static QString failureOf(const SafePageFetcher &fetcher, const QString &address)
    {
        try {
            await(fetcher.fetch(QUrl(address)));
            return QString();
        } catch (const std::exception &error) {
            return QString::fromUtf8(error.what());
        }
    }

private Q_SLOTS:
    void judgesAddresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("isPublic");
        const QStringList closed{QStringLiteral("127.0.0.1"), QStringLiteral("127.8.9.10"), QStringLiteral("10.1.2.3"), QStringLiteral("172.16.0.1"),
                                 QStringLiteral("172.31.255.255"), QStringLiteral("192.168.1.1"), QStringLiteral("169.254.169.254"),
                                 QStringLiteral("100.64.0.1"), QStringLiteral("0.0.0.0"), QStringLiteral("224.0.0.1"), QStringLiteral("255.255.255.255"),
                                 QStringLiteral("192.0.2.1"), QStringLiteral("198.18.0.1"), QStringLiteral("::"), QStringLiteral("::1"),
                                 QStringLiteral("fe80::1"), QStringLiteral("fc00::1"), QStringLiteral("fd12:3456::1"), QStringLiteral("ff02::1"),
                                 QStringLiteral("2001:db8::1"), QStringLiteral("::ffff:127.0.0.1"), QStringLiteral("::ffff:10.0.0.1"),
                                 QStringLiteral("::127.0.0.1"), QStringLiteral("64:ff9b::a9fe:a9fe"), QStringLiteral("2002:c0a8:0101::1"),
                                 // IPv4-mapped and -translated addresses, whatever they carry.
                                 QStringLiteral("::ffff:8.8.8.8"), QStringLiteral("::ffff:0:8.8.8.8"), QStringLiteral("::ffff:0:127.0.0.1")};
        for (const QString &address : closed)
            QTest::newRow(qPrintable(address)) << address << false;
        const QStringList open{QStringLiteral("8.8.8.8"), QStringLiteral("93.184.216.34"), QStringLiteral("172.32.0.1"),
                               QStringLiteral("2606:4700::1111"), QStringLiteral("2002:0808:0808::1")};
        for (const QString &address : open)
            QTest::newRow(qPrintable(address)) << address << true;
    }

    void judgesAddresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, isPublic);
        QCOMPARE(isPublicAddress(QHostAddress(address)), isPublic);
    }

    void readsTheHeadOfAPage()
    {
        const LinkPreviewData preview = readPageMetadata(page, QUrl(QStringLiteral("https://example.org/articles/1")));
        QCOMPARE(preview.title, QStringLiteral("The Title"));
        QCOMPARE(preview.description, QStringLiteral("What it is about"));
        QCOMPARE(preview.imageUrl, QStringLiteral("https://example.org/pictures/card.png"));
        QCOMPARE(preview.siteName, QStringLiteral("Example"));

        const LinkPreviewData fallback = readPageMetadata("<title> Only a\n title </title><meta property=og:image content=\"javascript:alert(1)\">",
                                                          QUrl(QStringLiteral("https://example.org/")));
        QCOMPARE(fallback.title, QStringLiteral("Only a title"));
        QVERIFY(!fallback.imageUrl);
        const LinkPreviewData unusable{QStringLiteral("null"), QString(), std::nullopt, QStringLiteral("Site")};
        QVERIFY(!unusable.hasData());
    }

    void aDeeplyNestedHeadIsCutAtItsTagCap()
    {
        QByteArray nested = "<html><head><title>Deep</title>";
        for (int i = 0; i < 200000; ++i)
            nested += "<div>";
        nested += "<meta name=description content=\"too deep\"></head>";
        const LinkPreviewData preview = readPageMetadata(nested, QUrl(QStringLiteral("https://example.org/")));
        QCOMPARE(preview.title, QStringLiteral("Deep"));
        QVERIFY(!preview.description);
    }

    void fetchesThroughTheTestHost()
    {
        const FetchedPage fetched = await(testFetcher().fetch(QUrl(m_server.url(QStringLiteral("localhost"), QStringLiteral("/page")))));
        QCOMPARE(fetched.body, page);
        QCOMPARE(m_server.lastHost, QStringLiteral("localhost:%1").arg(m_server.port()).toUtf8());
        QVERIFY(fetched.contentType.startsWith("text/html"));
        const FetchedPage redirected = await(testFetcher().fetch(
            QUrl(m_server.url(QStringLiteral("localhost"), QStringLiteral("/redirect?to=") + m_server.url(QStringLiteral("localhost"), QStringLiteral("/page"))))));
        QCOMPARE(redirected.url.path(), QStringLiteral("/page"));
        QCOMPARE(redirected.body, page);
    }

    void refusesWhatIsNotAPublicPage_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("reachesTheServer");
        const QString loopback = m_server.url(QStringLiteral("127.0.0.1"), QStringLiteral("/page"));
        QTest::newRow("loopback without the switch") << loopback << QStringLiteral("not a public address") << false;
        QTest::newRow("loopback inside IPv6")
            << QStringLiteral("http://[::ffff:127.0.0.1]:%1/page").arg(m_server.port()) << QStringLiteral("not a public address") << false;
        QTest::newRow("private") << QStringLiteral("http://10.0.0.1/") << QStringLiteral("not a public address") << false;
        QTest::newRow("link-local") << QStringLiteral("http://169.254.169.254/latest/meta-data") << QStringLiteral("not a public address") << false;
        QTest::newRow("unique-local") << QStringLiteral("https://[fd00::1]/") << QStringLiteral("not a public address") << false;
        QTest::newRow("ftp") << QStringLiteral("ftp://example.org/file") << QStringLiteral("only http and https") << false;
        QTest::newRow("file") << QStringLiteral("file:///etc/passwd") << QStringLiteral("only http and https") << false;
        QTest::newRow("credentials") << QStringLiteral("http://user:secret@localhost:%1/page").arg(m_server.port())
                                     << QStringLiteral("credentials") << false;
        QTest::newRow("redirect to loopback")
            << m_server.url(QStringLiteral("localhost"), QStringLiteral("/redirect?to=") + loopback) << QStringLiteral("not a public address") << true;
        QTest::newRow("redirect to a scheme")
            << m_server.url(QStringLiteral("localhost"), QStringLiteral("/redirect?to=file:///etc/passwd")) << QStringLiteral("only http and https") << true;
        QTest::newRow("declared 50 MB") << m_server.url(QStringLiteral("localhost"), QStringLiteral("/huge")) << QStringLiteral("larger than") << true;
        QTest::newRow("endless body") << m_server.url(QStringLiteral("localhost"), QStringLiteral("/endless")) << QStringLiteral("larger than") << true;
        QTest::newRow("never ends") << m_server.url(QStringLiteral("localhost"), QStringLiteral("/stall")) << QStringLiteral("in time") << true;
        QTest::newRow("missing") << m_server.url(QStringLiteral("localhost"), QStringLiteral("/missing")) << QStringLiteral("answered 404") << true;
    }

    void refusesWhatIsNotAPublicPage()
    {
        QFETCH(QString, address);
        QFETCH(QString, reason);
        QFETCH(bool, reachesTheServer);
        m_server.paths.clear();
        const QString failure = failureOf(testFetcher(), address);
        QVERIFY2(failure.contains(reason), qPrintable(failure));
        // Only the asked address is requested, never a redirect's target.
        // The count cannot be exactly one: Qt's HTTP channel sends a GET
        // again, on a new connection, when the connection it sent it on
        // closes before it has read an answer, which a busy machine can bring
        // about with this server's close after each answer. What holds is
        // that every request is for the asked address.
        QCOMPARE(m_server.paths.isEmpty(), !reachesTheServer);
        if (reachesTheServer)
            QCOMPARE(m_server.paths.count(m_server.paths.first()), m_server.paths.size());
    }

    void followsAtMostFiveRedirects()
    {
        QString address = m_server.url(QStringLiteral("localhost"), QStringLiteral("/page"));
        for (int i = 0; i < SafePageFetcher::maxRedirects; ++i)
            address = m_server.url(QStringLiteral("localhost"), QStringLiteral("/redirect?to=") + address);
        QVERIFY(failureOf(testFetcher(), address).isEmpty());
        address = m_server.url(QStringLiteral("localhost"), QStringLiteral("/redirect?to=") + address);
        QVERIFY(failureOf(testFetcher(), address).contains(QLatin1String("redirects")));
    }

    void previewsAreKeptPerAddressForTheRun()
    {
        LinkPreviewRepository repository(testFetcher());
        const QString address = m_server.url(QStringLiteral("localhost"), QStringLiteral("/page"));
        // Counted by what a second fetch adds, which is exactly nothing: the
        // first fetch's own count can exceed one when Qt sends its GET again
        // (see refusesWhatIsNotAPublicPage).
        const std::optional<LinkPreviewData> preview = await(repository.fetchPreview(address));
        QVERIFY(preview);
        QCOMPARE(preview->title, QStringLiteral("The Title"));
        QCOMPARE(preview->imageUrl, m_server.url(QStringLiteral("localhost"), QStringLiteral("/pictures/card.png")));
        const qsizetype afterFirst = m_server.paths.size();
        QCOMPARE(await(repository.fetchPreview(address)), preview);
        QCOMPARE(m_server.paths.size(), afterFirst);

        // A trailing slash makes another address; a page with nothing
        // usable and a failure give none, once each.
        for (const QString &other : {address + QLatin1Char('/'), m_server.url(QStringLiteral("localhost"), QStringLiteral("/empty")),
                                     m_server.url(QStringLiteral("127.0.0.1"), QStringLiteral("/page"))}) {
            QVERIFY(!await(repository.fetchPreview(other)) || other.endsWith(QLatin1Char('/')));
            const qsizetype afterFirstOther = m_server.paths.size();
            QVERIFY(!await(repository.fetchPreview(other)) || other.endsWith(QLatin1Char('/')));
            QCOMPARE(m_server.paths.size(), afterFirstOther);
        }
    }

    void aCardFillsOnceItsPageArrives()
    {
        LinkPreviews cards(std::make_shared<LinkPreviewRepository>(testFetcher()));
        const QString address = m_server.url(QStringLiteral("localhost"), QStringLiteral("/page"));
        LinkPreview *card = cards.preview(address);
        QCOMPARE(cards.preview(address), card);
        QTRY_VERIFY_WITH_TIMEOUT(card->ready(), 30000);
        QVERIFY(card->hasPreview());
        QCOMPARE(card->title(), QStringLiteral("The Title"));
        QCOMPARE(card->siteName(), QStringLiteral("Example"));
        // Its picture comes through the same checked fetch, ready to draw.
        QTRY_VERIFY_WITH_TIMEOUT(card->pictureSource().startsWith(QStringLiteral("data:image/png;base64,")), 30000);
        QImage picture;
        QVERIFY(picture.loadFromData(QByteArray::fromBase64(card->pictureSource().section(u',', 1).toLatin1())));
        QCOMPARE(picture.size(), QSize(40, 20));
        LinkPreview *refused = cards.preview(QStringLiteral("http://10.0.0.1/"));
        QTRY_VERIFY_WITH_TIMEOUT(refused->ready(), 30000);
        QVERIFY(!refused->hasPreview());
        QCOMPARE(refused->title(), QString());
    }
};

QTEST_GUILESS_MAIN(TestLinkPreviews)
#include "tst_link_previews.moc"
