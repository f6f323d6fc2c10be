// Names, titles and messages written by other people, drawn in the window as
// they stand: a room name, a display name and a plain body that look like
// markup naming pictures (on a local listener, and a local file) load
// nothing and open nothing.

#include "features/chat/chat_window_support.h"

#include "matrix/transport/http_transport.h"

#include <QQuickItem>
#include <QTcpServer>
#include <QtQml/qqmlextensionplugin.h>

#include <sys/inotify.h>
#include <unistd.h>

Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;
using namespace ostrel::testing;
using ostrel::matrix::test::await;

namespace {

// Whether a file is opened while it is watched.
class OpenWatch
{
public:
    explicit OpenWatch(const QString &path)
        : m_fd(inotify_init1(IN_NONBLOCK))
    {
        if (m_fd >= 0)
            inotify_add_watch(m_fd, QFile::encodeName(path).constData(), IN_OPEN | IN_ACCESS);
    }
    ~OpenWatch()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool watching() const { return m_fd >= 0; }
    bool opened() const
    {
        char events[4096];
        return read(m_fd, events, sizeof events) > 0;
    }

private:
    int m_fd;
};

// The shown texts that hold `part` and are read in a rich format.
QStringList richTextsHolding(QQuickItem *item, const QString &part)
{
    QStringList found;
    if (!item || !item->isVisible())
        return found;
    const QVariant format = item->property("textFormat");
    const QString text = item->property("text").toString();
    if (format.isValid() && text.contains(part) && format.toInt() != 0)
        found << QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(item->metaObject()->className()), text);
    for (QQuickItem *child : item->childItems())
        found << richTextsHolding(child, part);
    return found;
}

int shownTextsHolding(QQuickItem *item, const QString &part)
{
    if (!item || !item->isVisible())
        return 0;
    int count = item->property("text").toString().contains(part) ? 1 : 0;
    for (QQuickItem *child : item->childItems())
        count += shownTextsHolding(child, part);
    return count;
}

} // namespace

class OutsideTextWindowTest : public ChatWindowTest
{
    Q_OBJECT

private Q_SLOTS:
    void markupFromOthersLoadsNothing()
    {
        SKIP_WITHOUT_HOMESERVER();
        QTemporaryDir files;
        const QString picture = files.filePath(QStringLiteral("probe.png"));
        QFile(picture).open(QIODevice::WriteOnly);
        const OpenWatch watch(picture);
        QVERIFY(watch.watching());
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        QSignalSpy requests(&listener, &QTcpServer::newConnection);
        const QString markup = QStringLiteral("<img src=\"http://127.0.0.1:%1/seen.png\"><img src=\"file://%2\">")
                                   .arg(listener.serverPort()).arg(picture);

        signIn(QStringLiteral("outsidetext"));
        ostrel::matrix::ApiPath displayName = matrix::ApiPath::clientV3();
        displayName.lit(u"profile").arg(m_writer->userId()).lit(u"displayname");
        await(m_writer->transport().sendJson(ostrel::matrix::HttpRequest::put(displayName, QJsonObject{{"displayname", "Mallory " + markup}})));
        const QString roomId = sharedRoom(QStringLiteral("Room ") + markup);
        const QString eventId = await(sender(roomId).sendText(QStringLiteral("Body ") + markup));

        open(roomId);
        QTRY_VERIFY_WITH_TIMEOUT(shownRow(eventId), 30000);
        QQuickItem *root = m_app->window()->contentItem();
        // The room's name in the list and the title, the sender's name and
        // the preview.
        QTRY_VERIFY_WITH_TIMEOUT(shownTextsHolding(root, QStringLiteral("Room <img")) >= 2, 20000);
        QTRY_VERIFY(shownTextsHolding(root, QStringLiteral("Mallory <img")) >= 1);
        QTRY_VERIFY(shownTextsHolding(root, QStringLiteral("Body <img")) + shownTextsHolding(root, QStringLiteral("Body &lt;img")) >= 1);

        QCOMPARE(richTextsHolding(root, QStringLiteral("<img")), QStringList());
        QVERIFY2(!requests.wait(2000), "a picture named in a text was fetched");
        QVERIFY2(!watch.opened(), "a file named in a text was opened");
    }
};

QTEST_MAIN(OutsideTextWindowTest)
#include "tst_outside_text_window.moc"
