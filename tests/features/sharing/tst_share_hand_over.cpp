// Content handed to the program to share is outside input: each bad kind
// is refused with a reason a user reads, without reading or waiting on
// anything but the named regular files; good input becomes the content to
// share, and a hand-over survives its trip between two starts.

#include "features/sharing/domain/share_hand_over.h"
#include "share_test_support.h"
#include "support/png.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

using namespace ostrel;

// Lets the type be stored in a column of test data and fetched back by QFETCH.
Q_DECLARE_METATYPE(ShareHandOver)

class TestShareHandOver : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Gives an absolute path, which is the form ShareIntake::take() accepts. The files stay for
    // the whole run, as no step removes them between tests.
    QString file(const QString &name, const QByteArray &data = "some bytes") { return testing::writeFileIn(m_dir, name, data); }

private Q_SLOTS:
    // Each row pairs a hand-over, made of files and a text, with the exact sentence the user
    // reads. The special files are created here because the rows need their full paths.
    void refusesBadInput_data()
    {
        QTest::addColumn<ShareHandOver>("handOver");
        QTest::addColumn<QString>("refusal");

        // The pipe has no writer, so an intake that opened it would hang the test. Its row lists
        // it after a good file, which shows that one bad entry refuses the whole hand-over.
        const QString fifo = m_dir.filePath(QStringLiteral("pipe"));
        QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
        QDir(m_dir.path()).mkdir(QStringLiteral("folder"));
        // The newline and the escape character each come back as "?" in the expected message, so
        // the name cannot disturb the place where it is shown.
        const QString control = file(QStringLiteral("bad\nname\x1b.txt"));
        const QString good = file(QStringLiteral("good.txt"));
        // The same file 10,000 times: the limit counts entries, not distinct files.
        QStringList many;
        for (int i = 0; i < 10000; ++i)
            many.append(good);

        QTest::newRow("missing") << ShareHandOver{{m_dir.filePath(QStringLiteral("gone.txt"))}, {}}
                                 << QStringLiteral("No such file: \u201C%1\u201D").arg(m_dir.filePath(QStringLiteral("gone.txt")));
        // A bare name does not find the good.txt in this folder, so a path has to be absolute by
        // the time it gets here.
        QTest::newRow("relative") << ShareHandOver{{QStringLiteral("good.txt")}, {}} << QStringLiteral("No such file: \u201Cgood.txt\u201D");
        QTest::newRow("folder") << ShareHandOver{{m_dir.filePath(QStringLiteral("folder"))}, {}}
                                << QStringLiteral("\u201C%1\u201D is a folder: only files can be shared").arg(m_dir.filePath(QStringLiteral("folder")));
        // Reading this device would never reach an end, so its kind has to be recognised before
        // any content is read.
        QTest::newRow("device") << ShareHandOver{{QStringLiteral("/dev/zero")}, {}}
                                << QStringLiteral("\u201C/dev/zero\u201D is not a regular file (a device, pipe or socket) and cannot be shared");
        // Opening it would wait for a writer forever.
        QTest::newRow("pipe") << ShareHandOver{{good, fifo}, {}}
                              << QStringLiteral("\u201C%1\u201D is not a regular file (a device, pipe or socket) and cannot be shared").arg(fifo);
        QTest::newRow("control characters") << ShareHandOver{{control}, {}}
                                            << QStringLiteral("\u201C%1\u201D: a file whose name holds control characters cannot be shared")
                                                   .arg(m_dir.filePath(QStringLiteral("bad?name?.txt")));
        QTest::newRow("10,000 files") << ShareHandOver{many, {}} << QStringLiteral("Too many files: at most 100 can be shared at once, 10000 were given");
        // The first count above the limit. The accepted side, exactly 100, is checked in
        // takesTextImagesAndFiles().
        QTest::newRow("101 files") << ShareHandOver{many.mid(0, 101), {}}
                                   << QStringLiteral("Too many files: at most 100 can be shared at once, 101 were given");
        QTest::newRow("10 MB of text") << ShareHandOver{{}, QString(10 * 1024 * 1024, QLatin1Char('a'))}
                                       << QStringLiteral("The shared text is too long: at most 32 KB can be sent as one message");
        // The bell is refused, whereas newline and tab are accepted as ordinary text in
        // takesTextImagesAndFiles().
        QTest::newRow("text with control characters") << ShareHandOver{{}, QStringLiteral("ring \a bell")}
                                                      << QStringLiteral("The shared text holds control characters and was not taken");
        // Text made up of white space alone counts as empty.
        QTest::newRow("blank text") << ShareHandOver{{}, QStringLiteral(" \n ")} << QStringLiteral("The shared text is empty");
        QTest::newRow("files and text") << ShareHandOver{{good}, QStringLiteral("hi")} << QStringLiteral("Share either files or a text, not both at once");
    }

    void refusesBadInput()
    {
        QFETCH(ShareHandOver, handOver);
        QFETCH(QString, refusal);
        // The result holds either content or a refusal. A refused hand-over leaves no partial
        // content, even when some of its files were good.
        const ShareIntake intake = ShareIntake::take(handOver);
        QVERIFY(!intake.content);
        QCOMPARE(intake.refusal, refusal);
    }

    void takesTextImagesAndFiles()
    {
        const QString picture = file(QStringLiteral("photo.png"), testing::pngOf(QSize(4, 4)));
        // Its type comes from its bytes, not its name.
        const QString disguised = file(QStringLiteral("photo.dat"), testing::pngOf(QSize(4, 4)));
        const QString document = file(QStringLiteral("notes.txt"));
        // A 4 GB file is only looked at, never read: the homeserver's limit
        // decides at sending.
        const QString huge = m_dir.filePath(QStringLiteral("huge.bin"));
        QFile big(huge);
        // Resizing sets the length without writing data, so the file takes hardly any space where
        // the file system supports holes. The LL suffix keeps the product, 4294967296, from
        // overflowing a 32-bit int.
        QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(4LL * 1024 * 1024 * 1024));
        big.close();

        const QString text = QStringLiteral("line one\n\ttabbed line");
        // The extra parentheses keep the macro from splitting the braced value at its commas.
        QCOMPARE(ShareIntake::take({{}, text}).content, (SharedContent{SharedContentKind::Text, text, {}}));
        QCOMPARE(ShareIntake::take({{picture}, {}}).content, (SharedContent{SharedContentKind::Image, {}, {picture}}));
        QCOMPARE(ShareIntake::take({{disguised}, {}}).content, (SharedContent{SharedContentKind::Image, {}, {disguised}}));
        QCOMPARE(ShareIntake::take({{document}, {}}).content, (SharedContent{SharedContentKind::File, {}, {document}}));
        QCOMPARE(ShareIntake::take({{huge}, {}}).content, (SharedContent{SharedContentKind::File, {}, {huge}}));
        // A single file is classed as Image or File by its content; several together are always
        // Files, even with a picture among them, and their order is kept.
        QCOMPARE(ShareIntake::take({{document, picture, huge}, {}}).content,
                 (SharedContent{SharedContentKind::Files, {}, {document, picture, huge}}));
        // The largest accepted number. Repeated paths are kept as given and not merged.
        const QStringList hundred(100, document);
        QCOMPARE(ShareIntake::take({hundred, {}}).content, (SharedContent{SharedContentKind::Files, {}, hundred}));
    }

    void travelsBetweenStarts()
    {
        // Spaces, a non-ASCII letter, a newline and quotes must survive the encoding unchanged.
        // The newline path would be refused by take(), but that check is separate from the
        // transport.
        const ShareHandOver files{{QStringLiteral("/a b/ü.png"), QStringLiteral("/c\n.txt")}, {}};
        const ShareHandOver text{{}, QStringLiteral("shared \"text\"")};
        QCOMPARE(ShareHandOver::decode(files.encode()), std::optional(files));
        QCOMPARE(ShareHandOver::decode(text.encode()), std::optional(text));
        QCOMPARE(ShareHandOver::decode("not json"), std::nullopt);
        // Valid JSON with the wrong element type is rejected as a whole, not turned into a
        // hand-over with empty or converted paths.
        QCOMPARE(ShareHandOver::decode(R"({"files":[1,2]})"), std::nullopt);
    }
};

// Needs no display, as the intake works on paths, bytes and text alone.
QTEST_GUILESS_MAIN(TestShareHandOver)
#include "tst_share_hand_over.moc"
