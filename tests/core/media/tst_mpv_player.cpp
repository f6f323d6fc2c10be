// libmpv in a real window under the test display: a generated clip draws
// its frames, a sound plays to its end and returns to the start, and files
// that are not what they claim end in an error, never a hang.

#include "core/media/media_time.h"
#include "core/media/mpv_video_item.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QQuickWindow>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace ostrel;

namespace {

// Runs ffmpeg with `arguments`; false when it is missing or fails.
bool ffmpeg(const QStringList &arguments)
{
    // waitForFinished returns false when the program could not start or still runs after 120
    // seconds, so the exit status and code are read only once there is one.
    QProcess process;
    // The -y flag overwrites an existing output without asking; otherwise ffmpeg could sit at a
    // prompt that nobody answers.
    process.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-y")} + arguments);
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Reads every second pixel in both directions, which is enough to tell a pattern from a flat fill
// at a quarter of the cost. QRect's bottom and right are inclusive, hence the <=. An area of 240
// by 180 gives 120 by 90, or 10800, samples.
int distinctColours(const QImage &image, const QRect &area)
{
    QSet<QRgb> colours;
    for (int y = area.top(); y <= area.bottom(); y += 2) {
        for (int x = area.left(); x <= area.right(); x += 2)
            colours.insert(image.pixel(x, y));
    }
    return colours.size();
}

// A window showing a muted, looping video over white.
struct VideoWindow
{
    // Looping keeps frames coming for as long as a test waits, and the white background gives a
    // window without video exactly one colour. The area sampled by showsThePattern lies 40 pixels
    // in from the sides and 30 from top and bottom, so it stays clear of the edges.
    explicit VideoWindow(const QString &source)
    {
        window.setColor(Qt::white);
        window.resize(320, 240);
        video.setSize(QSizeF(320, 240));
        video.player()->setLoop(true);
        video.player()->setMuted(true);
        video.player()->setSource(source);
        window.show();
    }

    // The test pattern has many colours; an empty or failed output one.
    bool showsThePattern() { return distinctColours(window.grabWindow(), QRect(40, 30, 240, 180)) > 20; }

    // The order of these two members matters: the video's initialiser needs the window's content
    // item, and destruction in reverse order removes the video while its window still exists.
    QQuickWindow window;
    MpvVideoItem video{window.contentItem()};
};

} // namespace

class MpvPlayerTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Both paths are set by initTestCase and stay empty until then.
    QString m_clip;
    QString m_sound;

    QString file(const QString &name) const { return m_dir.filePath(name); }

    // Replaces whatever the file held. The bytes are flushed when `out` closes at the end of the
    // function, so a player can open the path right after the call.
    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }

private Q_SLOTS:
    // Makes the media once for all tests. A failure here stops the run, since the other tests
    // depend on both files.
    void initTestCase()
    {
        QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty(), "ffmpeg is needed to make the test media");
        m_clip = file(QStringLiteral("clip.mp4"));
        m_sound = file(QStringLiteral("voice.m4a"));
        // Three seconds at 10 frames per second, 30 frames in all, in the same 4:3 shape as the
        // test window.
        QVERIFY(ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("testsrc=size=160x120:rate=10"),
                        QStringLiteral("-t"), QStringLiteral("3"), QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
                        QStringLiteral("-c:v"), QStringLiteral("mpeg4"), m_clip}));
        QVERIFY(ffmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=2"),
                        QStringLiteral("-c:a"), QStringLiteral("aac"), m_sound}));
    }

    // libmpv, its decoders and filters are mapped only once a player is
    // made: a program that plays nothing never carries them.
    void opensTheLibraryWithTheFirstPlayer()
    {
        // Looks for the library among the files mapped into this process, as Linux lists them.
        const auto mapped = [] {
            QFile maps(QStringLiteral("/proc/self/maps"));
            return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/libmpv.so");
        };
        // This holds only while no player has been made in the whole process. Qt Test runs the
        // slots in the order they are declared, so this test has to stay ahead of the others that
        // create players.
        QVERIFY(!mapped());
        MpvPlayer player(MpvPlayer::Output::Sound);
        QVERIFY(mapped());
        player.setSource(m_sound);
        QTRY_VERIFY_WITH_TIMEOUT(player.isLoaded(), 30000);
        QVERIFY(player.error().isEmpty());
    }

    // Frames of the test pattern arrive; after the item left the scene and
    // came back (its output freed and made anew) they go on.
    void drawsFramesOfAClip()
    {
        VideoWindow shown(m_clip);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        QTRY_VERIFY_WITH_TIMEOUT(shown.video.framesDrawn() > 0, 60000);
        QVERIFY(shown.video.player()->error().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(shown.showsThePattern(), 30000);
        // Durations are in milliseconds: the three-second clip should report about 3000.
        QTRY_VERIFY_WITH_TIMEOUT(shown.video.player()->duration() > 2500, 30000);

        shown.video.setParentItem(nullptr);
        // The spy is set up before the update is requested, so the swap that follows cannot slip
        // past it.
        QSignalSpy swapped(&shown.window, &QQuickWindow::frameSwapped);
        shown.window.update();
        QVERIFY(swapped.wait(30000)); // the render thread has dropped the output
        shown.video.setParentItem(shown.window.contentItem());
        // Taken as a baseline, so that frames drawn before the item left the scene do not count
        // towards the more than three new ones asked for.
        const int drawn = shown.video.framesDrawn();
        QTRY_VERIFY_WITH_TIMEOUT(shown.video.framesDrawn() > drawn + 3, 60000);
        QVERIFY2(shown.video.player()->error().isEmpty(), qPrintable(shown.video.player()->error()));
        QTRY_VERIFY_WITH_TIMEOUT(shown.showsThePattern(), 30000);
    }

    void playsSoundToTheEndAndStopsThere()
    {
        MpvPlayer player;
        QSignalSpy finished(&player, &MpvPlayer::finished);
        player.setSource(m_sound);
        QTRY_VERIFY_WITH_TIMEOUT(player.isLoaded(), 30000);
        // The two-second tone should measure about 2000 ms; the range leaves 500 ms on either
        // side.
        QTRY_VERIFY_WITH_TIMEOUT(player.duration() > 1500 && player.duration() < 2500, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(player.position() > 200, 30000);
        QVERIFY(player.isPlaying());
        // wait() answers only to a signal that arrives from now on; the second half accepts one
        // that the spy recorded earlier.
        QVERIFY(finished.wait(30000) || !finished.isEmpty());
        // Paused at the end; playing again starts from the start.
        QTRY_VERIFY_WITH_TIMEOUT(player.isPaused(), 10000);
        // At the end the position is near 2000, so a position below 1500 while playing shows that
        // playback went back rather than resuming where it stopped.
        player.play();
        QTRY_VERIFY_WITH_TIMEOUT(player.position() < 1500 && player.isPlaying(), 30000);
    }

    // A row with a name has its bytes written to a file of that name, which becomes the source; a
    // row without one hands its source to the player unchanged.
    void refusesWhatItCannotPlay_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("source");
        QTest::newRow("not a video") << "text.mp4" << QByteArray("this is no video at all\n") << QString();
        QTest::newRow("empty file") << "empty.mp4" << QByteArray() << QString();
        QTest::newRow("truncated clip") << "truncated.mp4" << QByteArray("clip") << QString();
        QTest::newRow("playlist to the network") << "list.m3u" << QByteArray("#EXTM3U\nhttp://127.0.0.1:9/x.mp4\n") << QString();
        QTest::newRow("pls playlist to the network") << "list.pls" << QByteArray("[playlist]\nFile1=http://127.0.0.1:9/x.mp4\nNumberOfEntries=1\n") << QString();
        QTest::newRow("web address") << QString() << QByteArray() << "http://127.0.0.1:9/x.mp4";
        QTest::newRow("relative path") << QString() << QByteArray() << "clip.mp4";
        QTest::newRow("missing file") << QString() << QByteArray() << "/nonexistent/clip.mp4";
    }

    void refusesWhatItCannotPlay()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, source);
        if (!name.isEmpty()) {
            QFile clip(m_clip);
            QVERIFY(clip.open(QIODevice::ReadOnly));
            const QByteArray whole = clip.readAll();
            // The bytes "clip" are a marker for the first two fifths of the real clip: 100000
            // bytes would be cut to 40000. ffmpeg by default writes an MP4's index after the media
            // data, so the cut file begins like a video but lacks its index.
            write(file(name), bytes == "clip" ? whole.left(whole.size() * 2 / 5) : bytes);
            source = file(name);
        }
        VideoWindow shown(source);
        QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
        // The error arrives asynchronously; a player that hung on the source would fail here by
        // running out of time.
        QTRY_VERIFY_WITH_TIMEOUT(!shown.video.player()->error().isEmpty(), 30000);
        QVERIFY(!shown.video.player()->isLoaded());
    }

    void writesTimes_data()
    {
        QTest::addColumn<qint64>("milliseconds");
        QTest::addColumn<QString>("video");
        QTest::addColumn<QString>("voice");
        QTest::newRow("zero") << qint64(0) << "00:00" << "00:00";
        QTest::newRow("65 seconds") << qint64(65000) << "01:05" << "01:05";
        // 3725000 ms is 3600 + 120 + 5 seconds. The video form adds an hours field, while the
        // voice form leaves the hour out and shows only 02:05.
        QTest::newRow("an hour, 2 minutes, 5 seconds") << qint64(3725000) << "1:02:05" << "02:05";
        QTest::newRow("negative") << qint64(-5000) << "00:00" << "00:00";
    }

    void writesTimes()
    {
        QFETCH(qint64, milliseconds);
        QFETCH(QString, video);
        QFETCH(QString, voice);
        QCOMPARE(MediaTime::videoTime(milliseconds), video);
        QCOMPARE(MediaTime::voiceTime(milliseconds), voice);
    }

    // Progress is a fraction held between 0 and 1: 2000 of 1000 gives 1, a negative position gives
    // 0, and a duration of zero gives 0 rather than a division by zero.
    void measuresProgress()
    {
        QCOMPARE(MediaTime::progress(500, 1000), 0.5);
        QCOMPARE(MediaTime::progress(500, 0), 0.0);
        QCOMPARE(MediaTime::progress(2000, 1000), 1.0);
        QCOMPARE(MediaTime::progress(-1, 1000), 0.0);
    }
};

// Creates a GUI application, which QQuickWindow needs. The .moc include below is required because
// the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(MpvPlayerTest)
#include "tst_mpv_player.moc"
