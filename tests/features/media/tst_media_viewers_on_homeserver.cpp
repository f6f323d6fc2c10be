// The media of a conversation in the real window, signed in to the test
// homeserver while another user sends pictures, videos and a voice message
// into a plain and an encrypted room: the gallery opens each in its viewer,
// an encrypted video plays its plaintext, a voice message plays.

#include "features/accounts/app_driver.h"
#include "features/accounts/presentation/providers/account_providers.h"
#include "features/chat/chat_window_support.h"
#include "features/media/presentation/providers/media_providers.h"
#include "features/chat/presentation/providers/chat_room.h"
#include "matrix/e2ee/client_crypto.h"
#include "matrix/e2ee/pickle_key_store.h"
#include "matrix/homeserver_fixture.h"
#include "matrix/rooms/room.h"
#include "matrix/sending/room_sender.h"
#include "support/file_mode.h"
#include "support/png.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QWheelEvent>
#include <QtQml>
#include <QtTest>

// Sends media from a second user's client and watches the application window show it, finding QML
// items by object name and polling until they reach the expected state. The setup makes the clip
// and the sound, registers both users and signs the reader in twice, once in the window and once
// in a separate client used to set up shared rooms. Each test then sends or uploads through the
// writer, opens the room in the window and goes on from there. The window stays open across tests,
// and two of them share a room that is created on first use.
Q_IMPORT_QML_PLUGIN(OstrelPlugin)

using namespace ostrel;
using namespace ostrel::testing;
using namespace ostrel::matrix::test;

namespace {

// The size has to agree with the width and height that sendPicture announces.
QByteArray picture(Qt::GlobalColor colour)
{
    QImage image(320, 200, QImage::Format_RGB32);
    image.fill(colour);
    return pngOf(image);
}

// A short clip or sound made by ffmpeg from one of its test sources.
QByteArray generated(const QTemporaryDir &dir, const QString &name, const QStringList &arguments)
{
    // Returns empty bytes when ffmpeg cannot start, takes over two minutes, exits with an error or
    // leaves no readable file. The setup turns that into one clear failure.
    const QString path = dir.filePath(name);
    QProcess process;
    // The output path goes last, where ffmpeg expects it, and -y overwrites an existing file
    // instead of asking.
    process.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y")} + arguments + QStringList{path});
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return {};
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Samples every third pixel in both directions, which is enough to tell a flat area (one colour)
// from a picture with detail. An empty area gives 0.
int distinctColours(const QImage &image, const QRect &area)
{
    QSet<QRgb> colours;
    for (int y = area.top(); y <= area.bottom(); y += 3) {
        for (int x = area.left(); x <= area.right(); x += 3)
            colours.insert(image.pixel(x, y));
    }
    return colours.size();
}

} // namespace

class MediaViewersHomeserverTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Kept because the same account signs in twice: in the separate client and in the window.
    TestUser m_reader;
    std::unique_ptr<matrix::MatrixClient> m_writer;
    // The reader's second session, which lets sharedRoom act for the reader without going through
    // the window.
    std::unique_ptr<matrix::MatrixClient> m_readerElsewhere;
    std::unique_ptr<AppDriver> m_app;
    QByteArray m_clip;
    QByteArray m_sound;
    // Created by the first test that needs it and then reused, which saves a new room for each
    // data row.
    std::optional<QString> m_room;
    // Address of an uploaded text file that is declared as a video.
    std::optional<QString> m_notVideo;

    // The writer's client must already know the room, so sharedRoom comes before any send.
    matrix::RoomSender sender(const QString &roomId) { return m_writer->room(roomId)->sender(); }

    QString sendVideo(const QString &roomId, const QString &name)
    {
        // Size and length repeat what ffmpeg was told to make: 160 by 120, three seconds. The
        // length is also what the message row later shows as 00:03.
        matrix::FileToSend video{.data = m_clip, .fileName = name, .mimeType = QStringLiteral("video/mp4"), .width = 160, .height = 120,
                                 .durationMs = 3000};
        // The result is the event id, by which the tests find the gallery cell or message row
        // again.
        return await(sender(roomId).sendFile(video));
    }

    QString sendPicture(const QString &roomId, const QString &name, Qt::GlobalColor colour)
    {
        matrix::FileToSend image{.data = picture(colour), .fileName = name, .mimeType = QStringLiteral("image/png"), .isImage = true,
                                 .width = 320, .height = 200};
        return await(sender(roomId).sendFile(image));
    }

    void open(const QString &roomId) { QVERIFY(openRoom(*m_app, roomId)); }

    // Gives null while the cell does not exist or is hidden, so it can be polled until the message
    // arrives.
    QQuickItem *galleryCell(const QString &eventId)
    {
        for (QQuickItem *cell : m_app->items(QStringLiteral("galleryCell"))) {
            if (cell->isVisible() && cell->property("eventId").toString() == eventId)
                return cell;
        }
        return nullptr;
    }

    bool cellShowsPicture(const QString &eventId)
    {
        // A cell can be there before its picture has loaded, hence the separate check of the image
        // status.
        QQuickItem *shown = visibleItem(galleryCell(eventId), QStringLiteral("galleryPicture"));
        return shown && shown->property("status").toInt() == 1; // Image.Ready
    }

    // The item of that name inside the shown row of `eventId`, if any.
    QQuickItem *inRow(const QString &eventId, const QString &objectName)
    {
        // Goes through the rows by the event id of their model object. A matching row without a
        // visible item of that name does not end the search.
        for (QQuickItem *row : m_app->items(QStringLiteral("messageItem"))) {
            const auto *data = row->property("model").value<QObject *>();
            if (data && data->property("eventId").toString() == eventId)
                if (QQuickItem *found = visibleItem(row, objectName))
                    return found;
        }
        return nullptr;
    }

    // Asks for two things: the item has counted at least one drawn frame, and the window really
    // shows a varied picture there. The counter alone would not prove that anything is visible.
    bool videoShowsFrames(const QString &objectName)
    {
        QQuickItem *video = m_app->item(objectName);
        if (!video || video->property("framesDrawn").toInt() < 1)
            return false;
        // Trims 8 pixels from the top and sides and 60 from the bottom, so that only the inner
        // part of the video is sampled. More than 20 colours rules out a flat background, which
        // would give one.
        const QRect area = AppDriver::sceneRect(video).toRect().adjusted(8, 8, -8, -60);
        return distinctColours(m_app->window()->grabWindow(), area) > 20;
    }

    // Waiting for the screen beneath keeps the next step from clicking on the viewer while it is
    // still closing.
    void back(const QString &expectedScreen)
    {
        m_app->click(QStringLiteral("viewerBackButton"));
        QVERIFY(m_app->waitFor(expectedScreen, 20000));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Comes first, so that a skipped run creates neither users nor a window.
        SKIP_WITHOUT_HOMESERVER();
        // Points the standard paths at test locations before the application is built, which keeps
        // the user's own data out of the run.
        QStandardPaths::setTestModeEnabled(true);
        m_dir = std::make_unique<QTemporaryDir>();
        // Three seconds at 10 frames a second, about 30 frames of a moving test pattern with many
        // colours, which is what videoShowsFrames looks for.
        m_clip = generated(*m_dir, QStringLiteral("clip.mp4"),
                           {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc=size=160x120:rate=10"),
                            QStringLiteral("-t"), QStringLiteral("3"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"), QStringLiteral("-c:v"),
                            QStringLiteral("mpeg4")});
        // Four seconds of a plain tone, matching the 4000 ms announced when it is sent.
        m_sound = generated(*m_dir, QStringLiteral("voice.m4a"),
                            {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=4"),
                             QStringLiteral("-c:a"), QStringLiteral("aac")});
        QVERIFY2(!m_clip.isEmpty() && !m_sound.isEmpty(), "ffmpeg is needed to make the test media");
        m_reader = registerUser(QStringLiteral("viewreader"));
        m_writer = loggedInClient(*m_dir, QStringLiteral("viewwriter.sqlite"), registerUser(QStringLiteral("viewwriter")));
        // The writer needs encryption enabled before the encrypted room is used, or it could not
        // send into it.
        const auto crypto = await(matrix::e2ee::ClientCrypto::enable(*m_writer));
        await(crypto->maintain());
        m_readerElsewhere = loggedInClient(*m_dir, QStringLiteral("reader.sqlite"), m_reader);

        // The window works on a database of its own, apart from those of the two clients in the
        // same folder.
        m_app = std::make_unique<AppDriver>(m_dir->filePath(QStringLiteral("ostrel_app.sqlite")));
        m_app->window()->resize(1280, 800);
        // The same account as the separate client, so rooms shared with that client also appear in
        // the window.
        m_app->signIn(testHomeserver().toString(), m_reader.localpart, m_reader.password);
    }

    void cleanupTestCase()
    {
        // The window goes first, then the clients. The temporary folder is the first member
        // declared and so destroyed last, after everything that has files in it.
        m_app.reset();
        // Both clients are null when the setup was skipped, and this function still runs then.
        if (m_readerElsewhere)
            await(m_readerElsewhere->dispose());
        if (m_writer)
            await(m_writer->dispose());
        // The name must be the one given to loggedInClient for the writer.
        await(matrix::e2ee::PickleKeyStore::remove(QStringLiteral("viewwriter.sqlite")));
    }

    void galleryOpensEachInItsViewer_data()
    {
        QTest::addColumn<bool>("encrypted");
        QTest::newRow("plain room") << false;
        QTest::newRow("encrypted room") << true;
    }

    // Both viewers from the gallery; the encrypted video decrypted into the
    // private folder first, so that its frames draw.
    void galleryOpensEachInItsViewer()
    {
        QFETCH(bool, encrypted);
        const QString roomId = sharedRoom(*m_writer, *m_readerElsewhere, encrypted);
        const QString image = sendPicture(roomId, QStringLiteral("photo.png"), encrypted ? Qt::darkMagenta : Qt::darkCyan);
        const QString video = sendVideo(roomId, QStringLiteral("clip.mp4"));
        open(roomId);

        m_app->click(QStringLiteral("mediaGalleryButton"));
        QVERIFY(m_app->waitFor(QStringLiteral("mediaGalleryScreen"), 20000));
        // Both messages must have arrived before the first click; the picture itself may take
        // longer and is awaited next.
        QTRY_VERIFY_WITH_TIMEOUT(galleryCell(image) && galleryCell(video), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(cellShowsPicture(image), 60000);
        m_app->screenshot(encrypted ? QStringLiteral("gallery-encrypted") : QStringLiteral("gallery"));

        // Passed as a lookup instead of a pointer, so that the cell can be found afresh if the
        // gallery replaces it in the meantime.
        m_app->clickItem(m_app->waitForSettled([&] { return galleryCell(image); }), QStringLiteral("image cell"));
        QVERIFY(m_app->waitFor(QStringLiteral("imageViewerScreen"), 20000));
        // The item is missing until the viewer has been built, so its presence is tested before
        // its status.
        QTRY_VERIFY_WITH_TIMEOUT(m_app->item(QStringLiteral("viewerImage")) &&
                                     m_app->item(QStringLiteral("viewerImage"))->property("status").toInt() == 1, 60000);
        if (!encrypted)
            m_app->screenshot(QStringLiteral("image-viewer"));
        back(QStringLiteral("mediaGalleryScreen"));

        m_app->clickItem(m_app->waitForSettled([&] { return galleryCell(video); }), QStringLiteral("video cell"));
        QVERIFY(m_app->waitFor(QStringLiteral("videoViewerScreen"), 20000));
        QTRY_VERIFY_WITH_TIMEOUT(videoShowsFrames(QStringLiteral("viewerVideo")), 60000);
        QVERIFY(m_app->item(QStringLiteral("viewerMessage")) == nullptr);
        // The played file lies in the private folder, open to its owner only.
        const QDir folder(QFileInfo(m_app->container().read(decryptedMediaFolderProvider)->pathFor(QUrl())).path());
        // Only the directory of the returned path is used; the file name is dropped.
        QCOMPARE(fileMode(folder.path()), 0700);
        const QFileInfoList files = folder.entryInfoList(QDir::Files);
        // Without this check an empty folder would pass the loop below unnoticed.
        QVERIFY(!files.isEmpty());
        for (const QFileInfo &played : files)
            QCOMPARE(fileMode(played.filePath()), 0600);
        if (!encrypted) {
            // Over the whole window and back, drawing all along.
            m_app->click(QStringLiteral("fullWindowButton"));
            QTRY_COMPARE_WITH_TIMEOUT(AppDriver::sceneRect(m_app->item(QStringLiteral("viewerVideo"))).width(), qreal(m_app->window()->width()), 20000);
            // The count is taken before pausing and resuming. Only a higher count afterwards shows
            // that playback went on; the frame left on screen would look right even if it had
            // stopped.
            const int drawn = m_app->item(QStringLiteral("viewerVideo"))->property("framesDrawn").toInt();
            m_app->click(QStringLiteral("playPauseButton"));
            m_app->click(QStringLiteral("playPauseButton"));
            QTRY_VERIFY_WITH_TIMEOUT(m_app->item(QStringLiteral("viewerVideo"))->property("framesDrawn").toInt() > drawn, 30000);
            m_app->screenshot(QStringLiteral("video-viewer-full-window"));
            m_app->click(QStringLiteral("fullWindowButton"));
            // Narrower than the window again means the full-window mode has ended.
            QTRY_VERIFY_WITH_TIMEOUT(AppDriver::sceneRect(m_app->item(QStringLiteral("viewerVideo"))).width() < m_app->window()->width(), 20000);
            m_app->screenshot(QStringLiteral("video-viewer"));
            QTRY_VERIFY_WITH_TIMEOUT(videoShowsFrames(QStringLiteral("viewerVideo")), 60000);
            // The viewer reports failures in this item, so its absence after all the switching
            // means none occurred.
            QVERIFY(m_app->item(QStringLiteral("viewerMessage")) == nullptr);
        }
        back(QStringLiteral("mediaGalleryScreen"));
    }

    // What the viewers say when there is nothing to show.
    void viewersSayWhatFailed_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QVariantMap>("extra");
        QTest::addColumn<QString>("message");
        QTest::newRow("image without address") << "imageViewer" << QVariantMap() << "Cannot resolve URL";
        // A file path given as the media address alone is refused. The test of a local picture
        // passes the path as localFilePath too, and there it is shown.
        QTest::newRow("image whose address is a path") << "imageViewer"
                                                       << QVariantMap{{QStringLiteral("mediaUrl"), QStringLiteral("/etc/passwd")}}
                                                       << "Cannot resolve URL";
        QTest::newRow("video without address") << "videoViewer" << QVariantMap() << "Invalid media URL";
        QTest::newRow("video the server lacks") << "videoViewer"
                                                << QVariantMap{{QStringLiteral("mediaUrl"), QStringLiteral("mxc://localhost/nothingHere")}}
                                                << "Download failed (404)";
        // The address of this row exists only after an upload, so the test fills it in, together
        // with the expected message.
        QTest::newRow("video that is no video") << "videoViewer" << QVariantMap{{QStringLiteral("mediaUrl"), QString()}} << "";
    }

    void viewersSayWhatFailed()
    {
        QFETCH(QString, route);
        QFETCH(QVariantMap, extra);
        QFETCH(QString, message);
        // The room and the false video are made in one step, so testing the room is enough for the
        // rows that follow.
        if (!m_room) {
            m_room = sharedRoom(*m_writer, *m_readerElsewhere, false);
            // Name and type both claim a video, so the viewer downloads and tries to play it; the
            // error then comes from reading the content.
            m_notVideo = await(m_writer->media().upload(QByteArray("plain text, not a video\n"), QStringLiteral("fake.mp4"),
                                                        QStringLiteral("video/mp4")));
        }
        if (message.isEmpty()) {
            extra.insert(QStringLiteral("mediaUrl"), *m_notVideo);
            message = QStringLiteral("Failed to load video: unrecognized file format");
        }
        open(*m_room);
        // Goes to the route directly, past the gallery, because no real message would carry these
        // addresses. The viewer therefore lies on top of the chat, and going back leads there.
        m_app->container().read(routerProvider)->pushNamed(route, {{QStringLiteral("roomId"), *m_room}}, extra);
        QTRY_VERIFY_WITH_TIMEOUT(m_app->item(QStringLiteral("viewerMessage")), 60000);
        QCOMPARE(m_app->item(QStringLiteral("viewerMessage"))->property("text").toString(), message);
        back(QStringLiteral("chatScreen"));
    }

    // A local picture (a Telegram photo) is shown from its file.
    void imageViewerShowsALocalFile()
    {
        const QString path = m_dir->filePath(QStringLiteral("local.png"));
        // The PNG bytes are decoded and saved again, which gives a real file on disk that was
        // never sent to the server.
        QVERIFY(QImage::fromData(picture(Qt::darkYellow)).save(path));
        if (!m_room)
            m_room = sharedRoom(*m_writer, *m_readerElsewhere, false);
        open(*m_room);
        // With localFilePath set, the viewer takes the picture from disk, although mediaUrl is no
        // server address.
        m_app->container().read(routerProvider)->pushNamed(QStringLiteral("imageViewer"), {{QStringLiteral("roomId"), *m_room}},
                                                           QVariantMap{{QStringLiteral("mediaUrl"), path}, {QStringLiteral("localFilePath"), path}});
        QTRY_VERIFY_WITH_TIMEOUT(m_app->item(QStringLiteral("viewerImage")) &&
                                     m_app->item(QStringLiteral("viewerImage"))->property("status").toInt() == 1, 30000);
        back(QStringLiteral("chatScreen"));
    }

    // The keys and the wheel zoom the picture between fitted and three
    // times covering.
    void zoomStaysWithinItsBounds()
    {
        const QString roomId = sharedRoom(*m_writer, *m_readerElsewhere, false);
        const QString image = sendPicture(roomId, QStringLiteral("wide.png"), Qt::darkGreen);
        open(roomId);
        m_app->click(QStringLiteral("mediaGalleryButton"));
        QTRY_VERIFY_WITH_TIMEOUT(galleryCell(image), 60000);
        m_app->clickItem(m_app->waitForSettled([&] { return galleryCell(image); }), QStringLiteral("image cell"));
        QTRY_VERIFY_WITH_TIMEOUT(m_app->item(QStringLiteral("viewerImage")) &&
                                     m_app->item(QStringLiteral("viewerImage"))->property("status").toInt() == 1, 60000);
        // This pointer is used until the end of the test, so the viewer must stay open up to the
        // final step back.
        QQuickItem *view = m_app->item(QStringLiteral("zoomableImage"));
        const auto scale = [&](const char *name) { return view->property(name).toReal(); };
        // The scale at which the whole picture is visible, and the lower bound. For example, a
        // body of 1280 by 740 would fit a 320 by 200 picture at 3.7 and cover at 4, giving an
        // upper bound of 12, above 3 * 3.7 = 11.1.
        const qreal fit = scale("fitScale");
        QVERIFY(fit > 0);
        QCOMPARE(scale("zoomScale"), fit);
        // The picture's shape is not the body's: covering takes more than fitting.
        QVERIFY(scale("maxScale") > fit * 3);
        m_app->press(Qt::Key_Plus);
        QTRY_VERIFY(scale("zoomScale") > fit);
        // More presses than the range needs, so the scale has to stop exactly at the upper bound
        // instead of passing it.
        for (int press = 0; press < 30; ++press)
            m_app->press(Qt::Key_Plus);
        QTRY_COMPARE(scale("zoomScale"), scale("maxScale"));
        // More presses than on the way up, so that the lower bound is reached with some to spare.
        for (int press = 0; press < 40; ++press)
            m_app->press(Qt::Key_Minus);
        QTRY_COMPARE(scale("zoomScale"), fit);
        // The wheel zooms too.
        const QPointF centre = AppDriver::sceneRect(view).center();
        // An angle of 120 is one notch of an ordinary mouse wheel, and a positive value means
        // turning away from the user. The event carries the centre of the view in window and in
        // screen coordinates.
        QWheelEvent wheel(centre, m_app->window()->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(m_app->window(), &wheel);
        QTRY_VERIFY(scale("zoomScale") > fit);
        back(QStringLiteral("mediaGalleryScreen"));
    }

    // A voice message shows its length (a sound mark when it has none), and
    // its progress moves while it plays; the inline video shows its length
    // and plays in the row.
    void voiceMessagePlays()
    {
        const QString roomId = sharedRoom(*m_writer, *m_readerElsewhere, false);
        const QString video = sendVideo(roomId, QStringLiteral("inline.mp4"));
        matrix::FileToSend sound{.data = m_sound, .fileName = QStringLiteral("voice_1.m4a"), .mimeType = QStringLiteral("audio/mp4"),
                                 .durationMs = 4000};
        const QString voice = await(sender(roomId).sendFile(sound));
        // The same sound again, now with a negative length, which the row has to treat as unknown.
        sound.durationMs = -5000;
        const QString unknownLength = await(sender(roomId).sendFile(sound));
        open(roomId);
        QTRY_VERIFY_WITH_TIMEOUT(inRow(unknownLength, QStringLiteral("voiceUnknownLength")), 60000);
        // With no known length only the position is shown, without the total after a slash.
        QCOMPARE(inRow(unknownLength, QStringLiteral("voiceTime"))->property("text").toString(), QStringLiteral("00:00"));
        QTRY_VERIFY_WITH_TIMEOUT(inRow(voice, QStringLiteral("voiceTime")), 60000);
        // The announced 4000 ms appear as 00:04 after the position.
        QCOMPARE(inRow(voice, QStringLiteral("voiceTime"))->property("text").toString(), QStringLiteral("00:00 / 00:04"));
        QTRY_VERIFY_WITH_TIMEOUT(inRow(video, QStringLiteral("videoDuration")), 30000);
        QCOMPARE(inRow(video, QStringLiteral("videoDuration"))->property("text").toString(), QStringLiteral("00:03"));
        m_app->screenshot(QStringLiteral("chat-video-voice"));

        m_app->clickItem(m_app->waitForSettled([&] { return inRow(voice, QStringLiteral("voicePlayButton")); }), QStringLiteral("play"));
        QQuickItem *player = inRow(voice, QStringLiteral("voiceMessage"));
        // Five hundredths of four seconds is 0.2 seconds of playback.
        QTRY_VERIFY_WITH_TIMEOUT(player->property("progress").toReal() > 0.05, 60000);
        // Waited for separately, because the text counts whole seconds and can still read 00:00
        // when the progress has already moved.
        QTRY_VERIFY_WITH_TIMEOUT(inRow(voice, QStringLiteral("voiceTime"))->property("text").toString() != QStringLiteral("00:00 / 00:04"), 30000);

        // Plays in the message row itself, without opening the viewer, and is checked by the same
        // count of frames and colours.
        m_app->clickItem(m_app->waitForSettled([&] { return inRow(video, QStringLiteral("videoPlayButton")); }), QStringLiteral("video"));
        QTRY_VERIFY_WITH_TIMEOUT(videoShowsFrames(QStringLiteral("inlineVideo")), 60000);
    }
};

// Unlike a test without a window, this one needs a GUI application, since it grabs the window and
// sends it input.
QTEST_MAIN(MediaViewersHomeserverTest)
#include "tst_media_viewers_on_homeserver.moc"
