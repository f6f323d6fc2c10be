// Sizes, captions, icons and size labels of media in message rows, and the
// names media are saved under.

#include "features/chat/data/media_saver.h"
#include "features/chat/domain/media_content_layout.h"
#include "features/chat/domain/saved_file_name.h"
#include "features/chat/presentation/media/media_layout_helper.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace ostrel;
using namespace ostrel::media_layout;

// Mostly tables of input and expected output for functions that need no window; only the last test
// creates files, in a temporary directory removed when it ends.
class MediaContentLayoutTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void imageSizes_data()
    {
        QTest::addColumn<QVariant>("width");
        QTest::addColumn<QVariant>("height");
        QTest::addColumn<qreal>("window");
        QTest::addColumn<QSizeF>("expected");
        // The width is fixed by the layout and the height follows the picture's proportions: 350 *
        // 3000 / 4000 = 262.5, and in the narrow layout 250 * 3000 / 4000 = 187.5.
        QTest::newRow("large, wide") << QVariant(4000) << QVariant(3000) << 1280.0 << QSizeF(350, 262.5);
        QTest::newRow("large, narrow") << QVariant(4000) << QVariant(3000) << 400.0 << QSizeF(250, 187.5);
        QTest::newRow("small enlarged, wide") << QVariant(100) << QVariant(100) << 1280.0 << QSizeF(350, 350);
        QTest::newRow("small enlarged, narrow") << QVariant(100) << QVariant(100) << 400.0 << QSizeF(250, 250);
        // The wide layout starts above 600, not at it, so this picture gets the narrow width of
        // 250.
        QTest::newRow("exactly 600 is narrow") << QVariant(100) << QVariant(100) << 600.0 << QSizeF(250, 250);
        // A picture of unknown size gets a fixed 350 x 400 box.
        QTest::newRow("no dimensions") << QVariant() << QVariant() << 1280.0 << QSizeF(350, 400);
        // A height of zero gives no usable proportions, so it is handled like a missing one.
        QTest::newRow("zero height") << QVariant(100) << QVariant(0) << 1280.0 << QSizeF(350, 400);
        QTest::newRow("30000 x 30000") << QVariant(30000) << QVariant(30000) << 1280.0 << QSizeF(350, 350);
    }

    void imageSizes()
    {
        QFETCH(QVariant, width);
        QFETCH(QVariant, height);
        QFETCH(qreal, window);
        QFETCH(QSizeF, expected);
        // An invalid QVariant stands for a dimension the message did not give. toInt() alone would
        // turn it into 0 and make the "no dimensions" row the same case as a zero size.
        const auto dimension = [](const QVariant &value) { return value.isValid() ? std::optional<int>(value.toInt()) : std::nullopt; };
        QCOMPARE(imageDisplaySize(dimension(width), dimension(height), isWide(window)), expected);
    }

    void stickersFitIntoTheirSquare()
    {
        // The longer side is brought to 200 and the other follows: 256 * 200 / 512 = 100. With no
        // dimensions the sticker takes the whole square.
        QCOMPARE(stickerDisplaySize(512, 256), QSizeF(200, 100));
        QCOMPARE(stickerDisplaySize(std::nullopt, std::nullopt), QSizeF(200, 200));
    }

    void captions_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fileName");
        QTest::newRow("camera name") << QStringLiteral("IMG_0001.jpg") << true;
        QTest::newRow("two words") << QStringLiteral("holiday photo") << false;
        // Six letters are too many for an extension, so this counts as a real caption.
        QTest::newRow("six-letter extension") << QStringLiteral("photo.backup") << false;
        // A name needs something on both sides of the dot; this row lacks the part before it, the
        // next one the part after it.
        QTest::newRow("leading dot") << QStringLiteral(".profile") << false;
        QTest::newRow("trailing dot") << QStringLiteral("photo.") << false;
        // The text ends in a valid extension, so it is the line break that rules it out.
        QTest::newRow("line break") << QStringLiteral("a.jpg\nb.jpg") << false;
    }

    void captions()
    {
        QFETCH(QString, text);
        QFETCH(bool, fileName);
        QCOMPARE(isFileName(text), fileName);
    }

    void fileIcons_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("icon");
        // The extension is compared without regard to case.
        QTest::newRow("upper-case archive") << QStringLiteral("Archive.TAR") << QStringLiteral("folder_zip");
        QTest::newRow("pdf") << QStringLiteral("report.pdf") << QStringLiteral("picture_as_pdf");
        QTest::newRow("no extension") << QStringLiteral("README") << QStringLiteral("insert_drive_file");
        // The leading dot of a hidden file starts no extension, so "profile" is not looked up and
        // the general icon is used.
        QTest::newRow("hidden file") << QStringLiteral(".profile") << QStringLiteral("insert_drive_file");
        QTest::newRow("ending in a dot") << QStringLiteral("notes.") << QStringLiteral("insert_drive_file");
        QTest::newRow("source code") << QStringLiteral("main.cpp") << QStringLiteral("code");
    }

    void fileIcons()
    {
        QFETCH(QString, name);
        QFETCH(QString, icon);
        QCOMPARE(fileIconName(name), icon);
    }

    void fileSizes_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("label");
        // Units change at powers of 1024, so 1023 is still bytes and has no decimals. Larger units
        // show one decimal: 1536 / 1024 = 1.5.
        QTest::newRow("bytes") << qint64(1023) << QStringLiteral("1023 B");
        QTest::newRow("kilobytes") << qint64(1536) << QStringLiteral("1.5 KB");
        QTest::newRow("megabyte") << qint64(1048576) << QStringLiteral("1.0 MB");
        QTest::newRow("gigabyte") << qint64(1073741824) << QStringLiteral("1.0 GB");
    }

    void fileSizes()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, label);
        QCOMPARE(formatFileSize(bytes), label);
    }

    // Only a reference the backend marked as its own file (Telegram's) is a
    // file on this machine; any other comes from its sender, whatever the
    // event id it came with, and is never read from disk.
    void localFilesOnlyWhenTheBackendSaysSo_data()
    {
        QTest::addColumn<bool>("marked");
        QTest::addColumn<QString>("reference");
        QTest::addColumn<bool>("local");
        QTest::newRow("marked path") << true << QStringLiteral("/home/me/photo.jpg") << true;
        QTest::newRow("marked windows path") << true << QStringLiteral("C:\\photo.jpg") << true;
        QTest::newRow("unmarked path") << false << QStringLiteral("/etc/passwd") << false;
        // Looking like a path is not enough; without the mark a backslash path is refused just
        // like one with slashes.
        QTest::newRow("unmarked backslash") << false << QStringLiteral("..\\secret") << false;
        // The mark alone is not enough either: a content address has to be downloaded even when
        // marked.
        QTest::newRow("marked content address") << true << QStringLiteral("mxc://server/id") << false;
    }

    void localFilesOnlyWhenTheBackendSaysSo()
    {
        QFETCH(bool, marked);
        QFETCH(QString, reference);
        QFETCH(bool, local);
        const MediaLayoutHelper layout;
        QCOMPARE(layout.isLocalFile(marked, reference), local);
        // Downloads are made of content addresses alone.
        QCOMPARE(layout.downloadSource(reference, QStringLiteral("https://matrix.example")).isEmpty(), !reference.startsWith(QLatin1String("mxc://")));
    }

    void savedNames_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("name");
        // Only the part after the last separator survives, so a sender's path cannot lead out of
        // the download folder.
        QTest::newRow("parent steps") << QStringLiteral("../../etc/passwd") << QStringLiteral("passwd");
        // Backslashes separate too, whatever system the test runs on.
        QTest::newRow("windows path") << QStringLiteral("C:\\Users\\me\\photo.png") << QStringLiteral("photo.png");
        QTest::newRow("empty") << QString() << QStringLiteral("download");
        // Once the dots are stripped nothing is left, so the same fallback as for an empty body
        // applies.
        QTest::newRow("only dots") << QStringLiteral("..") << QStringLiteral("download");
        // Forbidden characters are dropped, not replaced, and the colon in the middle does not cut
        // the name.
        QTest::newRow("forbidden characters") << QStringLiteral("a<b>c:d\"e|f?g*h.txt") << QStringLiteral("abcdefgh.txt");
        QTest::newRow("control characters") << QStringLiteral("line\nbreak\t.txt") << QStringLiteral("linebreak.txt");
        // U+202E makes the text after it display from right to left, so this name would look like
        // "invoiceexe.jpg". Removing it lets the real .exe extension show.
        QTest::newRow("direction override") << QStringLiteral("invoice\u202Egpj.exe") << QStringLiteral("invoicegpj.exe");
        // Dots and spaces alternate at the end, so they have to be stripped as one mixed run;
        // removing first one kind and then the other would leave some behind.
        QTest::newRow("trailing dots and spaces") << QStringLiteral("  notes. . ") << QStringLiteral("notes");
        QTest::newRow("reserved device") << QStringLiteral("CON") << QStringLiteral("_CON");
        // Windows reserves device names in any letter case and also with an extension, hence the
        // underscore. The next row shows that the whole stem must match, not just its beginning.
        QTest::newRow("reserved device with extension") << QStringLiteral("com1.txt") << QStringLiteral("_com1.txt");
        QTest::newRow("device-like word") << QStringLiteral("console.txt") << QStringLiteral("console.txt");
    }

    void savedNames()
    {
        QFETCH(QString, body);
        QFETCH(QString, name);
        QCOMPARE(savedFileName(body), name);
    }

    // Cut to the bound in bytes of UTF-8, keeping the extension and whole
    // characters.
    void longNamesAreBounded()
    {
        // The name has 159 UTF-16 units but 313 bytes in UTF-8: 300 for the accented letters, 8
        // for the two emoji and 5 for the extension. A bound counted in QString units would miss
        // nearly half of it.
        const QString name = savedFileName(QString(150, QChar(0x00E9)) + QStringLiteral("😀😀.jpeg"));
        QVERIFY(name.toUtf8().size() <= maxFileNameBytes);
        QVERIFY(name.endsWith(QStringLiteral(".jpeg")));
        QVERIFY(!name.contains(QChar::ReplacementCharacter));
        // Each emoji is a surrogate pair. Half a pair does not survive the trip through UTF-8, so
        // a cut inside one would show up here as a difference.
        QCOMPARE(QString::fromUtf8(name.toUtf8()), name);
    }

    // A second save of the same name gets a number; the first file stays.
    void existingFilesAreNeverOpened()
    {
        QTemporaryDir dir;
        QFile existing(dir.filePath(QStringLiteral("photo.png")));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("first");
        existing.close();
        // Each round leaves its file on disk, so the second finds both "photo.png" and "photo
        // (1).png" taken and has to move on to 2.
        for (const QString expected : {QStringLiteral("photo (1).png"), QStringLiteral("photo (2).png")}) {
            std::unique_ptr<QFile> file = createNewFile(dir.path(), QStringLiteral("photo.png"));
            QVERIFY(file);
            QCOMPARE(QFileInfo(file->fileName()).fileName(), expected);
            file->write("next");
        }
        // Reads the first file back from disk: "next" must not have replaced or extended its
        // content.
        QVERIFY(existing.open(QIODevice::ReadOnly));
        QCOMPARE(existing.readAll(), QByteArray("first"));
        // Without an extension the number goes at the very end instead of before the dot.
        QCOMPARE(numberedFileName(QStringLiteral("README"), 3), QStringLiteral("README (3)"));
    }
};

QTEST_GUILESS_MAIN(MediaContentLayoutTest)
#include "tst_media_content_layout.moc"
