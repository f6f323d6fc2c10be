/*
 * Checks the kind getters and equality of MessageDisplay, and how ComposerState is copied while
 * the user types. All tests start from imageMessage(), which builds a fresh, equal message on each
 * call, then alter a copy or compare against another call. The equality test passes functions
 * through Qt Test's data table, each changing one field of such a copy. The composer test compares
 * reply targets, so it depends on that same equality.
 */
#include "features/chat/domain/composer_state.h"
#include "features/chat/domain/message_display.h"

#include <QTest>

#include <functional>

using namespace ostrel;

namespace {

// The timestamp is fixed, not the current time, so that separate calls compare equal. Designated
// initialisers have to follow the declaration order of the fields, and those left out keep their
// defaults, which the equality rows rely on when they fill in an empty field.
MessageDisplay imageMessage()
{
    return MessageDisplay{
        .eventId = QStringLiteral("$event"),
        .senderId = QStringLiteral("@alice:example.org"),
        .senderDisplayName = QStringLiteral("Alice"),
        .body = QStringLiteral("cat.png"),
        .eventType = QStringLiteral("m.room.message"),
        .messageType = QStringLiteral("m.image"),
        .timestamp = QDateTime(QDate(2025, 6, 15), QTime(14, 32)),
        .mediaUrl = QStringLiteral("mxc://example.org/cat"),
        .width = 640,
        .mimetype = QStringLiteral("image/webp"),
        .fileSize = 1024,
        .reactions = {{QStringLiteral("👍"), 1}},
    };
}

using Change = std::function<void(MessageDisplay &)>;

} // namespace

// Lets QVariant carry the function type, which addColumn and QFETCH need. The macro specialises a
// Qt template, so it has to stand outside the unnamed namespace and ahead of the first use.
Q_DECLARE_METATYPE(Change)

class MessageDisplayTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void kindGettersFollowTheTypes()
    {
        const MessageDisplay image = imageMessage();
        QVERIFY(image.isImageMessage());
        QVERIFY(!image.isTextMessage());
        QVERIFY(!image.isStickerMessage());
        // The message is m.image with the type image/webp, which is enough to count as animated.
        QVERIFY(image.isAnimated());

        MessageDisplay request = image;
        request.eventType = QStringLiteral("m.key.verification.request");
        // The media address, width and file name remain from the image, so this shows that such
        // leftovers do not make a verification request a media message. A missing message type
        // must not fall back to text either.
        request.messageType.reset();
        request.mimetype.reset();
        QVERIFY(!request.isTextMessage() && !request.isImageMessage() && !request.isVideoMessage() && !request.isAudioMessage()
                && !request.isFileMessage() && !request.isAnimationMessage() && !request.isStickerMessage() && !request.isAnimated());

        // Only the two type fields change; the media address and mimetype are still the image's,
        // so the types alone decide between sticker and image.
        MessageDisplay sticker = image;
        sticker.eventType = QStringLiteral("m.sticker");
        sticker.messageType = QStringLiteral("m.sticker");
        QVERIFY(sticker.isStickerMessage());
        QVERIFY(!sticker.isImageMessage());
    }

    void everyFieldTakesPartInEquality_data()
    {
        QTest::addColumn<Change>("change");

        QTest::newRow("formatted body") << Change([](MessageDisplay &m) { m.formattedBody = QStringLiteral("<b>cat</b>"); });
        QTest::newRow("media address") << Change([](MessageDisplay &m) { m.mediaUrl = QStringLiteral("mxc://example.org/dog"); });
        QTest::newRow("width") << Change([](MessageDisplay &m) { m.width = 320; });
        QTest::newRow("encrypted file") << Change([](MessageDisplay &m) { m.encryptedFile = QJsonObject{{QStringLiteral("v"), 2}}; });
        QTest::newRow("reaction image") << Change([](MessageDisplay &m) { m.reactionUrls.insert(QStringLiteral(":cat:"), QStringLiteral("mxc://x/y")); });
        QTest::newRow("reply body") << Change([](MessageDisplay &m) { m.replyToBody = QStringLiteral("hi"); });
        QTest::newRow("sender name") << Change([](MessageDisplay &m) { m.senderDisplayName = QStringLiteral("Al"); });
        QTest::newRow("custom emoji span") << Change([](MessageDisplay &m) { m.customEmojiEntities.append({0, 2, 42}); });
        QTest::newRow("send failed") << Change([](MessageDisplay &m) { m.status = MessageStatus::Failed; });
        QTest::newRow("body") << Change([](MessageDisplay &m) { m.body = QStringLiteral("dog.png"); });
        // The key is already there and its count goes from 1 to 2, so comparing the reaction keys
        // alone would miss this change.
        QTest::newRow("reaction count") << Change([](MessageDisplay &m) { m.reactions[QStringLiteral("👍")] = 2; });
        QTest::newRow("receipt") << Change([](MessageDisplay &m) { m.receiptStatus = MessageReceiptStatus::Read; });
        // A duration of 0 differs from no duration at all. Treating a missing value as 0 would
        // make the two messages equal, and the row would fail.
        QTest::newRow("duration appears") << Change([](MessageDisplay &m) { m.duration = 0; });
        // In the same way, a sender known to be unverified is not the same as one whose trust is
        // unknown.
        QTest::newRow("sender trust known") << Change([](MessageDisplay &m) { m.senderVerified = false; });
        QTest::newRow("verification state") << Change([](MessageDisplay &m) { m.verificationState = VerificationEventState::Pending; });
        QTest::newRow("own reaction event")
            << Change([](MessageDisplay &m) { m.myReactionEventIds.insert(QStringLiteral("👍"), QStringLiteral("$r")); });
        QTest::newRow("edited") << Change([](MessageDisplay &m) { m.isEdited = true; });
    }

    void everyFieldTakesPartInEquality()
    {
        QFETCH(Change, change);
        MessageDisplay changed = imageMessage();
        // Shows that the messages are equal beforehand, so the difference found after change()
        // comes from that one field.
        QVERIFY(changed == imageMessage());
        change(changed);
        QVERIFY(changed != imageMessage());
    }

    void composerCopyKeepsModeAndTarget()
    {
        const ComposerState empty;
        QCOMPARE(empty.copyWith(QStringLiteral("hello")), (ComposerState{ComposerMode::Normal, QStringLiteral("hello"), std::nullopt}));

        const ComposerState reply{ComposerMode::Reply, QStringLiteral("a"), imageMessage()};
        // copyWith() takes only the new text and carries over mode and target. Losing either while
        // typing would turn the reply into an ordinary message.
        const ComposerState typed = reply.copyWith(QStringLiteral("ab"));
        QCOMPARE(typed.mode, ComposerMode::Reply);
        QVERIFY(typed.target == imageMessage());
        // Mode and target are unchanged, so the text alone, "ab" against "a", makes the two states
        // differ.
        QVERIFY(typed != reply);
    }
};

// Runs the tests with a QCoreApplication and no GUI. The moc file is included below because the
// Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(MessageDisplayTest)
#include "tst_message_display.moc"
