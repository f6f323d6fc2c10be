// Which entries the message menu offers, by the room's backend, the
// message's kind and whose it is.

#include "features/chat/chat_test_support.h"
#include "features/chat/presentation/providers/message_menu.h"

#include <QtTest>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// The id and event type are the same for each message made here, so what tells two rows of the
// table apart is the message type, the ownership and the media URL.
MessageDisplay message(const QString &type, bool own, std::optional<QString> mediaUrl = std::nullopt)
{
    MessageDisplay shown;
    shown.eventId = QStringLiteral("$event");
    shown.eventType = QStringLiteral("m.room.message");
    shown.messageType = type;
    shown.isOwn = own;
    shown.mediaUrl = std::move(mediaUrl);
    return shown;
}

} // namespace

// Calls the menu's static functions directly with hand-made messages, so neither a window nor a
// database is needed. The entries test is driven by its table, and the shortcode test stands
// alone.
class MessageMenuTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The expected lists are compared as lists, so a row fixes the order of the entries as well as
    // which ones there are.
    void entries_data()
    {
        QTest::addColumn<int>("capabilities"); // -1: no backend
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("own");
        QTest::addColumn<QString>("mediaUrl");
        QTest::addColumn<QStringList>("entries");
        // Capability flags travel through the table as plain ints, which leaves -1 free to mean
        // that there is no backend at all. ChatCapabilities::fromInt turns them back in the test.
        const int matrix = int(matrixCapabilities.toInt());
        const int telegram = int(telegramCapabilities.toInt());
        const int session = int(sessionCapabilities.toInt());
        const QString mxc = QStringLiteral("mxc://server/media");
        QTest::newRow("matrix, own text") << matrix << "m.text" << true << QString()
                                          << QStringList{"reply", "react", "copy", "bookmark", "forward", "edit", "delete"};
        QTest::newRow("matrix, other's text") << matrix << "m.text" << false << QString()
                                              << QStringList{"reply", "react", "copy", "bookmark", "forward"};
        QTest::newRow("matrix, own image") << matrix << "m.image" << true << mxc
                                           << QStringList{"reply", "react", "save", "bookmark", "forward", "delete"};
        // Differs from the image above in ownership and in having no media URL: without the URL
        // there is nothing to save, so "save" goes, and "delete" goes with the ownership.
        QTest::newRow("matrix, image without media") << matrix << "m.image" << false << QString()
                                                     << QStringList{"reply", "react", "bookmark", "forward"};
        QTest::newRow("matrix, notice") << matrix << "m.notice" << false << QString() << QStringList{"reply", "react", "bookmark", "forward"};
        QTest::newRow("telegram, own text") << telegram << "m.text" << true << QString()
                                            << QStringList{"reply", "react", "copy", "bookmark", "edit", "delete"};
        QTest::newRow("session, own text") << session << "m.text" << true << QString() << QStringList{"copy", "bookmark"};
        // A local path counts as media just as an mxc URL does, so "save" is offered here too.
        QTest::newRow("session, file") << session << "m.file" << false << QStringLiteral("/tmp/file") << QStringList{"save", "bookmark"};
        QTest::newRow("no backend, own text") << -1 << "m.text" << true << QString() << QStringList{"copy", "bookmark"};
    }

    void entries()
    {
        QFETCH(int, capabilities);
        QFETCH(QString, type);
        QFETCH(bool, own);
        QFETCH(QString, mediaUrl);
        QFETCH(QStringList, entries);
        std::unique_ptr<RecordingBackend> backend;
        // For -1 the pointer stays null, and entriesFor is then called with a null backend.
        if (capabilities >= 0)
            backend = std::make_unique<RecordingBackend>(ChatCapabilities::fromInt(capabilities));
        // An empty URL in the table becomes nullopt, so such a row tests a message without media
        // and not one with an empty URL.
        const MessageDisplay shown = message(type, own, mediaUrl.isEmpty() ? std::nullopt : std::optional<QString>(mediaUrl));
        QCOMPARE(MessageMenu::entriesFor(shown, backend.get()), entries);
    }

    void shortcodes()
    {
        QCOMPARE(MessageMenu::shortcodeOf(QStringLiteral(":party:")), QStringLiteral("party"));
        QCOMPARE(MessageMenu::shortcodeOf(QStringLiteral("👍")), QString());
        // Both colons are there but nothing stands between them, so there is no shortcode; the
        // next case fails because of a colon inside the name.
        QCOMPARE(MessageMenu::shortcodeOf(QStringLiteral("::")), QString());
        QCOMPARE(MessageMenu::shortcodeOf(QStringLiteral(":a:b:")), QString());
    }
};

// Runs with a QCoreApplication only, so a test added here cannot use windows, fonts or the
// clipboard.
QTEST_GUILESS_MAIN(MessageMenuTest)
#include "tst_message_menu.moc"
