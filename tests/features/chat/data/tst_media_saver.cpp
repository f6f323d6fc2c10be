// Saving media that has no download address: without an account, or with a
// reference that is no content address (a Telegram file, a path a sender
// put into a Matrix message), nothing is read and nothing is written.

#include "features/chat/data/media_saver.h"
#include "matrix/matrix_test_support.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace ostrel;

class MediaSaverTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void unresolvableMediaIsNotSaved_data()
    {
        QTest::addColumn<QString>("reference");
        QTest::newRow("local path") << QStringLiteral("/etc/hostname");
        QTest::newRow("windows path") << QStringLiteral("C:\\\\Windows\\\\win.ini");
        QTest::newRow("web address") << QStringLiteral("https://example.org/picture.png");
        QTest::newRow("content address, no account") << QStringLiteral("mxc://server/media");
    }

    void unresolvableMediaIsNotSaved()
    {
        QFETCH(QString, reference);
        QTemporaryDir downloads;
        MediaSaver saver(nullptr, nullptr, downloads.path());
        MessageDisplay message;
        message.eventId = QStringLiteral("$event");
        message.messageType = QStringLiteral("m.image");
        message.body = QStringLiteral("picture.png");
        message.mediaUrl = reference;
        try {
            matrix::test::await(saver.save(message));
            QFAIL("saved without a download address");
        } catch (const MediaSaveError &error) {
            QVERIFY(error.isUnresolved());
            QCOMPARE(QString::fromStdString(error.what()), QStringLiteral("Cannot resolve media URL"));
        }
        QVERIFY(QDir(downloads.path()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(MediaSaverTest)
#include "tst_media_saver.moc"
