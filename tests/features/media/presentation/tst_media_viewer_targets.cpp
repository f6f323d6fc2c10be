// Where a tap on a gallery item leads, and what the players are given to
// open: never a path a Matrix sender wrote, and an encrypted video with its
// attachment object so that it plays decrypted.

#include "features/media/data/playable_media_repository.h"
#include "features/media/presentation/media_gallery.h"

#include <QtTest>

using namespace ostrel;

namespace {

const QJsonObject sealed{{QStringLiteral("url"), QStringLiteral("mxc://example.org/sealed")},
                         {QStringLiteral("iv"), QStringLiteral("AAAAAAAAAAAAAAAAAAAAAA")}};

// A message whose id begins with "tg_msg_" comes from the Telegram backend,
// which marks its media as its own files, unless `marked` says otherwise (a
// Matrix server may choose such an id).
MessageDisplay item(const QString &eventId, const QString &type, const std::optional<QString> &mediaUrl, bool encrypted = false,
                    std::optional<bool> marked = std::nullopt)
{
    MessageDisplay message;
    message.eventId = eventId;
    message.mediaIsLocalFile = marked.value_or(eventId.startsWith(QLatin1String("tg_msg_")));
    message.messageType = type;
    message.mediaUrl = mediaUrl;
    message.mimetype = type == QLatin1String("m.video") ? QStringLiteral("video/mp4") : QStringLiteral("image/png");
    if (encrypted)
        message.encryptedFile = sealed;
    return message;
}

} // namespace

Q_DECLARE_METATYPE(MessageDisplay)

class MediaViewerTargetsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void leadsToTheViewer_data()
    {
        QTest::addColumn<MessageDisplay>("message");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QVariantMap>("extra");
        const QString mxc = QStringLiteral("mxc://example.org/abc");
        QTest::newRow("plain image") << item(QStringLiteral("$a"), QStringLiteral("m.image"), mxc) << "imageViewer"
                                     << QVariantMap{{QStringLiteral("mediaUrl"), mxc}};
        QTest::newRow("encrypted image") << item(QStringLiteral("$a"), QStringLiteral("m.image"), mxc, true) << "imageViewer"
                                         << QVariantMap{{QStringLiteral("mediaUrl"), mxc}, {QStringLiteral("encryptedFileInfo"), sealed.toVariantMap()}};
        QTest::newRow("plain video") << item(QStringLiteral("$a"), QStringLiteral("m.video"), mxc) << "videoViewer"
                                     << QVariantMap{{QStringLiteral("mediaUrl"), mxc}, {QStringLiteral("mimetype"), QStringLiteral("video/mp4")}};
        QTest::newRow("encrypted video") << item(QStringLiteral("$a"), QStringLiteral("m.video"), mxc, true) << "videoViewer"
                                         << QVariantMap{{QStringLiteral("mediaUrl"), mxc}, {QStringLiteral("mimetype"), QStringLiteral("video/mp4")},
                                                        {QStringLiteral("encryptedFileInfo"), sealed.toVariantMap()}};
        QTest::newRow("telegram video") << item(QStringLiteral("tg_msg_7"), QStringLiteral("m.video"), QStringLiteral("/tdlib/videos/7.mp4"))
                                        << "videoViewer"
                                        << QVariantMap{{QStringLiteral("mediaUrl"), QStringLiteral("/tdlib/videos/7.mp4")},
                                                       {QStringLiteral("mimetype"), QStringLiteral("video/mp4")},
                                                       {QStringLiteral("localFilePath"), QStringLiteral("/tdlib/videos/7.mp4")}};
        QTest::newRow("telegram photo") << item(QStringLiteral("tg_msg_8"), QStringLiteral("m.image"), QStringLiteral("/tdlib/photos/8.jpg"))
                                        << "imageViewer" << QVariantMap{{QStringLiteral("mediaUrl"), QStringLiteral("/tdlib/photos/8.jpg")},
                                                                        {QStringLiteral("localFilePath"), QStringLiteral("/tdlib/photos/8.jpg")}};
        QTest::newRow("matrix event with a telegram-like id")
            << item(QStringLiteral("tg_msg_9"), QStringLiteral("m.image"), QStringLiteral("/etc/passwd"), false, false) << QString()
            << QVariantMap();
        QTest::newRow("no address") << item(QStringLiteral("$a"), QStringLiteral("m.image"), std::nullopt) << QString() << QVariantMap();
        QTest::newRow("empty address") << item(QStringLiteral("$a"), QStringLiteral("m.video"), QString()) << QString() << QVariantMap();
        QTest::newRow("matrix path") << item(QStringLiteral("$a"), QStringLiteral("m.image"), QStringLiteral("/etc/passwd")) << QString() << QVariantMap();
        QTest::newRow("matrix windows path") << item(QStringLiteral("$a"), QStringLiteral("m.video"), QStringLiteral("C:\\x.mp4")) << QString()
                                             << QVariantMap();
        QTest::newRow("matrix web address") << item(QStringLiteral("$a"), QStringLiteral("m.image"), QStringLiteral("https://example.org/a.png"))
                                            << QString() << QVariantMap();
    }

    void leadsToTheViewer()
    {
        QFETCH(MessageDisplay, message);
        QFETCH(QString, route);
        QFETCH(QVariantMap, extra);
        const std::optional<MediaViewerTarget> target = mediaViewerTarget(message);
        QCOMPARE(target.has_value(), !route.isEmpty());
        if (!target)
            return;
        QCOMPARE(target->routeName, route);
        QCOMPARE(target->extra, extra);
    }

    // Nothing to fetch from: no account, or no content address; a path only
    // when the backend marked it as its own file.
    void refusesAddressesItCannotFetch_data()
    {
        QTest::addColumn<QString>("mediaUrl");
        QTest::addColumn<bool>("marked");
        QTest::newRow("content address without account") << "mxc://example.org/abc" << false;
        QTest::newRow("unmarked path") << "/etc/passwd" << false;
        QTest::newRow("marked content address") << "mxc://example.org/abc" << true;
        QTest::newRow("empty") << "" << false;
    }

    void refusesAddressesItCannotFetch()
    {
        QFETCH(QString, mediaUrl);
        QFETCH(bool, marked);
        PlayableMediaRepository media(nullptr, nullptr, nullptr);
        PlayableFile file;
        bool done = false;
        MediaReference reference{.mediaIsLocalFile = marked, .mediaUrl = mediaUrl, .encryptedFile = std::nullopt};
        auto task = [&]() -> QCoro::Task<> {
            file = co_await media.localFile(reference);
            done = true;
        };
        task();
        QTRY_VERIFY(done);
        QVERIFY(!file.path);
        QCOMPARE(file.failure, PlayableFile::Failure::InvalidAddress);
    }

    void takesATelegramFileAsItIs()
    {
        PlayableMediaRepository media(nullptr, nullptr, nullptr);
        std::optional<PlayableFile> file;
        MediaReference reference{.mediaIsLocalFile = true, .mediaUrl = QStringLiteral("/tdlib/a.mp4"), .encryptedFile = std::nullopt};
        auto task = [&]() -> QCoro::Task<> {
            file = co_await media.localFile(reference);
        };
        task();
        QTRY_VERIFY(file.has_value());
        QCOMPARE(file->path, std::optional<QString>(QStringLiteral("/tdlib/a.mp4")));
    }
};


QTEST_MAIN(MediaViewerTargetsTest)
#include "tst_media_viewer_targets.moc"
