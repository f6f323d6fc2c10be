#include "app/application.h"
#include "core/providers/provider_container.h"
#include "core/theme/theme_provider.h"
#include "core/utils/media_disk_cache.h"
#include "features/chat/presentation/message_text/safe_link_opener.h"

#include "../../../support/http_stub.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QStandardPaths>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;
using namespace ostrel::testing;

namespace {

const QByteArray scene = R"(
import QtQuick
import QtQuick.Controls
import Ostrel

ApplicationWindow {
    width: 800
    height: 900
    visible: true
    color: Providers.theme.colors.surface

    Flickable {
        anchors.fill: parent
        contentHeight: column.height
        Column {
            id: column
            x: 8
            width: parent.width - 16
            spacing: 12
            MessageText { objectName: "first"; width: Math.min(implicitWidth, parent.width) }
            MessageText { objectName: "second"; width: Math.min(implicitWidth, parent.width) }
            MessageText { objectName: "third"; width: Math.min(implicitWidth, parent.width) }
        }
    }
}
)";

const QString codeSample = QStringLiteral(
    "<p>Try this <code>snippet</code>:</p><pre><code class=\"language-cpp\">#include &lt;cstdio&gt;\n"
    "int main() {\n\tprintf(\"hello %d\\n\", 42); // greet\n\treturn 0;\n}</code></pre>"
    "<blockquote>A quote, <b>bold</b> and <i>italic</i>, <font data-mx-color=\"#d32f2f\">red</font>.</blockquote>"
    "<ul><li>one https://example.org/list</li><li><a href=\"https://evil.example\">bank.example.com</a></li></ul>"
    "<img data-mx-emoticon src=\"mxc://example.org/cat\" alt=\":cat:\"><pre>plain pre</pre>");

} // namespace

class MessageTextTest : public QObject
{
    Q_OBJECT

public Q_SLOTS:
    void handle(const QUrl &url) { m_opened.append(url); }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QDir(MediaDiskCache::defaultDirectory()).removeRecursively();
    }

    void init()
    {
        m_application = std::make_unique<Application>(m_container);
        QQmlComponent component(&m_application->engine());
        component.setData(scene, QUrl());
        m_window.reset(qobject_cast<QQuickWindow *>(component.create()));
        QVERIFY2(m_window, qPrintable(component.errorString()));
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_opened.clear();
        for (const char *scheme : {"http", "https", "mailto", "javascript", "file"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "handle");
    }

    void cleanup()
    {
        for (const char *scheme : {"http", "https", "mailto", "javascript", "file"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        m_window.reset();
        m_application.reset();
    }

    // 8 lines at 14 px: the HTML is cut at 156.8 px until "Show more".
    void htmlIsCutAtTheLineLimitUntilShowMore()
    {
        QQuickItem *text = item("first");
        text->setProperty("fontPixelSize", 14);
        text->setProperty("maxLines", 8);
        text->setProperty("formattedBody", QStringLiteral("<p>line</p>").repeated(40));

        QTRY_VERIFY_WITH_TIMEOUT(text->property("clipped").toBool(), 20000);
        QCOMPARE(text->property("clipHeight").toReal(), 156.8);
        QQuickItem *showMore = child(text, "showMore");
        QVERIFY(showMore->isVisible());
        QCOMPARE(text->implicitHeight(), 156.8 + showMore->implicitHeight());

        click(showMore);
        QVERIFY(text->property("expanded").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(!shows(text, "showMore"), 5000);
        QVERIFY(text->implicitHeight() > 40 * 14);
    }

    // A plain body is limited by lines with an ellipsis; without a limit (the
    // IRC row) everything shows; a short text is not marked cut.
    void plainBodyIsLimitedByLines()
    {
        QQuickItem *text = item("first");
        text->setProperty("maxLines", 8);
        text->setProperty("body", QStringLiteral("a line\n").repeated(30));
        QTRY_VERIFY_WITH_TIMEOUT(text->property("clipped").toBool(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(text->implicitHeight() > 0, 20000);
        const qreal limitedHeight = text->implicitHeight();

        text->setProperty("maxLines", 0);
        QVERIFY(!text->property("clipped").toBool());
        QTRY_VERIFY_WITH_TIMEOUT(text->implicitHeight() > 2 * limitedHeight, 20000);

        QQuickItem *shortText = item("second");
        shortText->setProperty("maxLines", 8);
        shortText->setProperty("body", QStringLiteral("hi"));
        QTRY_VERIFY_WITH_TIMEOUT(shortText->height() > 0, 20000);
        QVERIFY(!shortText->property("clipped").toBool());
        QVERIFY(!shows(shortText, "showMore"));
    }

    // "Show more" only where the limit hides real text: paragraphs of a
    // short message, taller than as many lines by their margins, or a
    // plain body of exactly the limit show whole.
    void showMoreOnlyWhenTheTextOverflows_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("formattedBody");
        QTest::addColumn<bool>("cut");
        QTest::newRow("six short paragraphs") << QString() << QStringLiteral("<p>Hi</p><p>How are you?</p>").repeated(3) << false;
        QTest::newRow("eight plain lines") << QStringLiteral("line\n").repeated(7) + QStringLiteral("line") << QString() << false;
        QTest::newRow("nine plain lines") << QStringLiteral("line\n").repeated(8) + QStringLiteral("line") << QString() << true;
        QTest::newRow("forty paragraphs") << QString() << QStringLiteral("<p>line</p>").repeated(40) << true;
    }

    void showMoreOnlyWhenTheTextOverflows()
    {
        QFETCH(QString, body);
        QFETCH(QString, formattedBody);
        QFETCH(bool, cut);
        QQuickItem *text = item("first");
        text->setProperty("fontPixelSize", 14);
        text->setProperty("maxLines", 8);
        text->setProperty("body", body);
        text->setProperty("formattedBody", formattedBody);
        QTRY_VERIFY_WITH_TIMEOUT(text->implicitHeight() > 0, 20000);
        m_window->grabWindow();
        QCOMPARE(text->property("clipped").toBool(), cut);
        QCOMPARE(shows(text, "showMore"), cut);
    }

    // A bubble takes the natural width of its text, up to what it has.
    void implicitWidthIsTheTextsNaturalWidth()
    {
        QQuickItem *shortText = item("first");
        QQuickItem *longText = item("second");
        shortText->setProperty("formattedBody", QStringLiteral("<b>hi</b>"));
        longText->setProperty("body", QStringLiteral("many words ").repeated(100));
        QTRY_VERIFY_WITH_TIMEOUT(shortText->implicitWidth() > 0, 20000);
        QVERIFY(shortText->implicitWidth() < 60);
        QTRY_VERIFY_WITH_TIMEOUT(longText->implicitWidth() > 784, 20000);
        QCOMPARE(longText->width(), 784.0);
        QTRY_VERIFY_WITH_TIMEOUT(shortText->height() > 0 && longText->height() > 3 * shortText->height(), 20000);
    }

    // A new text of the same kinds of block (a list row given another
    // message) is set in the items already made, which take its size; a text
    // of other kinds is drawn by items of those kinds.
    void aNewTextOfTheSameKindsIsSetInPlace()
    {
        QQuickItem *text = item("first");
        text->setProperty("formattedBody", QStringLiteral("<b>hi</b>"));
        QQuickItem *block = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((block = child(text, "blockText")), 20000);
        const QPointer<QQuickItem> kept(block);
        const qreal shortWidth = text->implicitWidth();

        text->setProperty("formattedBody", QStringLiteral("<b>a much longer greeting</b>"));
        QVERIFY(kept);
        QCOMPARE(child(text, "blockText"), kept.data());
        QVERIFY(kept->property("text").toString().contains(QStringLiteral("a much longer greeting")));
        QTRY_VERIFY_WITH_TIMEOUT(text->implicitWidth() > 2 * shortWidth, 20000);

        text->setProperty("formattedBody", codeSample);
        QTRY_VERIFY_WITH_TIMEOUT(child(text, "copyButton"), 20000);
    }

    // Clicking an address hands it to the system only through the opener,
    // which refuses every scheme but http, https and mailto.
    void linksOpenOnlyWebAndMailAddresses()
    {
        QQuickItem *text = item("first");
        text->setProperty("body", QStringLiteral("www.example.org/?a=1&b=\"2\""));
        QQuickItem *html = item("second");
        html->setProperty("formattedBody", QStringLiteral("<a href=\"https://example.org/?a=1&amp;b=%222%22\">link</a>"));
        QTRY_VERIFY_WITH_TIMEOUT(text->height() > 0 && html->height() > 0, 20000);
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, text->mapToScene(QPointF(10, text->height() / 2)).toPoint());
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, html->mapToScene(QPointF(10, html->height() / 2)).toPoint());
        QTRY_COMPARE(m_opened, (QList<QUrl>{QUrl(QStringLiteral("http://www.example.org/?a=1&b=\"2\"")),
                                           QUrl(QStringLiteral("https://example.org/?a=1&b=%222%22"))}));

        SafeLinkOpener opener;
        QVERIFY(!opener.open(QStringLiteral("javascript:alert(1)")));
        QVERIFY(!opener.open(QStringLiteral("file:///etc/passwd")));
        QVERIFY(opener.open(QStringLiteral("mailto:bob@example.org")));
        QCOMPARE(m_opened.size(), 3);
        QCOMPARE(m_opened.last(), QUrl(QStringLiteral("mailto:bob@example.org")));
    }

    // A spoiler is a bar until clicked; the click opens nothing, and another
    // message set in the same item hides its spoilers again.
    void spoilersShowWhenClicked()
    {
        QQuickItem *html = item("first");
        html->setProperty("formattedBody", QStringLiteral("<span data-mx-spoiler>the butler</span> did it"));
        QTRY_VERIFY_WITH_TIMEOUT(shownText(html).contains(QLatin1String("did it")), 20000);
        QVERIFY(!shownText(html).contains(QLatin1String("butler")));
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, html->mapToScene(QPointF(10, html->height() / 2)).toPoint());
        QTRY_VERIFY_WITH_TIMEOUT(shownText(html).contains(QLatin1String("the butler")), 5000);
        QVERIFY(m_opened.isEmpty());
        html->setProperty("formattedBody", QStringLiteral("<span data-mx-spoiler>the gardener</span> did it"));
        QTRY_VERIFY_WITH_TIMEOUT(!shownText(html).contains(QLatin1String("butler")), 5000);
        QVERIFY(!shownText(html).contains(QLatin1String("gardener")));
    }

    // Custom emoji that no Telegram client resolves show their own
    // characters; a limited text ends with an ellipsis on its last line.
    void customEmojiTextShowsItsCharactersAndEndsWithAnEllipsis()
    {
        QQuickItem *text = item("first");
        text->setProperty("maxLines", 3);
        text->setProperty("customEmoji", QVariantList{QVariantMap{{"offset", 6}, {"length", 1}, {"id", "7"}}});
        text->setProperty("body", QStringLiteral("Stars ⭐ everywhere you look tonight. ").repeated(40));
        QQuickItem *edit = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((edit = child(text, "emojiText")) && text->property("clipped").toBool(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(edit->property("lineCount").toInt(), 3, 5000);
        QString shown;
        QVERIFY(QMetaObject::invokeMethod(edit, "getText", Q_RETURN_ARG(QString, shown), Q_ARG(int, 0), Q_ARG(int, edit->property("length").toInt())));
        QVERIFY2(shown.startsWith(QStringLiteral("Stars ⭐ every")) && shown.endsWith(QChar(0x2026)), qPrintable(shown));
        QVERIFY(!edit->property("text").toString().contains(QStringLiteral("customemoji")));
        QVERIFY(shows(text, "showMore"));
        click(child(text, "showMore"));
        QTRY_VERIFY_WITH_TIMEOUT(child(text, "emojiText")->property("lineCount").toInt() > 10, 5000);
    }

    // The copy button puts the code with its tabs on the clipboard and turns
    // into a check mark.
    void codeBlockCopiesItsCode()
    {
        QQuickItem *text = item("first");
        text->setProperty("formattedBody", QStringLiteral("<pre><code class=\"language-c\">int\tx;</code></pre>"));
        QQuickItem *copy = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((copy = child(text, "copyButton")) && copy->height() > 0, 20000);
        click(copy);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("int\tx;"));
        QVERIFY(copy->parentItem()->property("copied").toBool());
    }

    // An emoticon comes from the homeserver's download address of its
    // content address, 32 px high at its own aspect ratio; without a
    // homeserver its text stands in.
    void emoticonIsDrawnFromTheHomeserver()
    {
        HttpStub server;
        server.route("/_matrix/client/v1/media/download/example.org/wide", {200, pngOf(QSize(128, 64)), {}});
        const QString emoticon = QStringLiteral("<img data-mx-emoticon src=\"mxc://example.org/wide\" alt=\":wide:\">");
        QQuickItem *shown = item("first");
        shown->setProperty("homeserver", server.url("/").toString());
        shown->setProperty("formattedBody", emoticon);
        QQuickItem *alt = item("second");
        alt->setProperty("formattedBody", emoticon);

        QTRY_COMPARE_WITH_TIMEOUT(server.hits(), 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(shown->implicitWidth() >= 64 && shown->implicitHeight() >= 32, 20000);
        QVERIFY(shown->implicitWidth() < 70);
        QQuickItem *altText = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((altText = child(alt, "blockText")), 20000);
        QVERIFY(altText->property("text").toString().contains(QStringLiteral(":wide:")));
    }

    // Hostile bodies stay drawable: a megabyte of text (cut to what an event
    // can hold) and tables nested a thousand deep are laid out and cut at the
    // line limit.
    void hostileBodiesAreDrawn_data()
    {
        QTest::addColumn<QString>("html");
        QTest::newRow("1 MB of text") << QStringLiteral("<p>") + QStringLiteral("word ").repeated(200'000);
        QTest::newRow("1,000 nested tables")
            << QStringLiteral("<table><tr><td>x").repeated(1000) + QStringLiteral("</td></tr></table>").repeated(1000);
    }

    void hostileBodiesAreDrawn()
    {
        QFETCH(QString, html);
        QQuickItem *text = item("first");
        text->setProperty("maxLines", 8);
        text->setProperty("formattedBody", html);
        QTRY_VERIFY_WITH_TIMEOUT(text->property("clipped").toBool(), 60000);
        QCOMPARE(text->property("clipHeight").toReal(), text->implicitHeight() - child(text, "showMore")->implicitHeight());
    }

    // With OSTREL_SCREENSHOT_DIR set: every kind of block at three widths,
    // light and dark.
    void screenshots()
    {
        item("first")->setProperty("formattedBody", codeSample);
        item("second")->setProperty("body", QStringLiteral("Plain text with www.example.org and bob@example.org.\nSecond line."));
        item("third")->setProperty("maxLines", 8);
        item("third")->setProperty("formattedBody", QStringLiteral("<p>Long message, line %1</p>").repeated(12));
        QTRY_VERIFY_WITH_TIMEOUT(item("third")->property("clipped").toBool(), 20000);
        const QString directory = qEnvironmentVariable("OSTREL_SCREENSHOT_DIR");
        if (directory.isEmpty())
            return;
        const auto mode = m_container.read(themeModeProvider);
        const ThemeMode original = mode->value();
        for (const ThemeMode theme : {ThemeMode::Light, ThemeMode::Dark}) {
            mode->setValue(theme);
            for (const int width : {400, 800, 1280}) {
                m_window->resize(width, 900);
                waitUntilDrawn();
                m_window->grabWindow().save(QStringLiteral("%1/message-text-%2-%3.png")
                                                .arg(directory, theme == ThemeMode::Dark ? "dark" : "light")
                                                .arg(width));
            }
        }
        mode->setValue(original);
    }

private:
    // One for the whole run: the settings it loads outlive each test's window.
    ProviderContainer m_container;
    std::unique_ptr<Application> m_application;
    std::unique_ptr<QQuickWindow> m_window;
    QList<QUrl> m_opened;

    QQuickItem *item(const char *name) const { return m_window->findChild<QQuickItem *>(QLatin1String(name)); }

    // Until the window has drawn and then paused for 150 ms (the theme's
    // colour change and any layout have ended); at most about 20 s.
    void waitUntilDrawn()
    {
        QSignalSpy frames(m_window.get(), &QQuickWindow::frameSwapped);
        m_window->contentItem()->update();
        frames.wait(5000);
        for (int i = 0; i < 100 && frames.wait(150); ++i) {
        }
    }

    // The item named `name` in the visual tree below `parent` (items a
    // Repeater makes are not QObject children of its parent).
    static QQuickItem *child(QQuickItem *parent, const char *name)
    {
        for (QQuickItem *item : parent->childItems()) {
            if (item->objectName() == QLatin1String(name))
                return item;
            if (QQuickItem *found = child(item, name))
                return found;
        }
        return nullptr;
    }

    // The texts of the items below `parent`, rich text as its markup.
    static QString shownText(QQuickItem *parent)
    {
        QString all;
        for (QQuickItem *item : parent->childItems())
            all += item->property("text").toString() + shownText(item);
        return all;
    }

    // Whether the item named `name` below `parent` is there and shown
    // (parts a row rarely shows are made only when shown).
    static bool shows(QQuickItem *parent, const char *name)
    {
        const QQuickItem *found = child(parent, name);
        return found && found->isVisible();
    }

    void click(QQuickItem *target)
    {
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre.toPoint());
    }
};

QTEST_MAIN(MessageTextTest)
#include "tst_message_text.moc"
