/*
 * Turns short text rows into message lists, puts a MessageListModel over each and checks what its
 * roles answer. The model and the test hold the same RoomMessages, so a change made through the
 * list after the model is built must show in the model's answers. Lists run from newest to oldest,
 * which makes row + 1 the older neighbour that the day and sender marks depend on. The spacing
 * table is checked apart from this, straight from MessageLayoutConfig.
 */
#include "features/chat/domain/message_layout_config.h"
#include "features/chat/presentation/models/message_list_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace ostrel;

namespace {

// "sender@day hour", newest first as the list holds them; "v" before the
// sender marks a verification request.
QList<MessageDisplay> messages(const QStringList &rows)
{
    // "va@1 11" becomes sender "a" with a pending verification, at 11:59:59 on 1 March 2026. A
    // leading "v" is taken as the mark whatever follows, so a plain sender's name can't begin with
    // it. Both separators are required, since at() asserts on a missing part. Ids count from $0
    // within each call, so lists from two calls share ids.
    QList<MessageDisplay> list;
    for (const QString &row : rows) {
        const QStringList parts = row.split(QLatin1Char('@'));
        const QStringList when = parts.at(1).split(QLatin1Char(' '));
        MessageDisplay message{.eventId = QStringLiteral("$") + QString::number(list.size()), .senderId = parts.at(0)};
        if (message.senderId.startsWith(QLatin1Char('v'))) {
            message.senderId = message.senderId.mid(1);
            message.verificationState = VerificationEventState::Pending;
        }
        // The 59s put a message at the very end of its hour: hour 23 is one second before
        // midnight, and hour 0 of the next day comes one hour later.
        message.timestamp = QDateTime(QDate(2026, 3, when.at(0).toInt()), QTime(when.at(1).toInt(), 59, 59));
        list.append(message);
    }
    return list;
}

QString column(const QAbstractItemModel &model, int role)
{
    // Gives one digit per row, newest first, so "001" means that just the oldest of three rows has
    // the mark. A role that returns no value reads as 0.
    QString marks;
    for (int row = 0; row < model.rowCount(); ++row)
        marks += model.index(row, 0).data(role).toBool() ? QLatin1Char('1') : QLatin1Char('0');
    return marks;
}

} // namespace

// Which rows of a message list begin a day and which may leave their sender
// out, and the spacing table of the three layouts.
class MessageListRowsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void separatorsAndGrouping_data()
    {
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("startsDay");
        QTest::addColumn<QString>("followsSameSender");
        QTest::newRow("one message") << QStringList{"a@1 10"} << "1" << "0";
        // Both rows are the oldest of their day, hence "11". The newer one still follows its own
        // sender, hence "10": a change of day does not break a run.
        QTest::newRow("same sender across midnight") << QStringList{"a@2 0", "a@1 23"} << "11" << "10";
        QTest::newRow("senders alternate") << QStringList{"a@1 12", "b@1 11", "a@1 10"} << "001" << "000";
        // The card itself follows "a" and gets 1, but the message after the card gets 0 although
        // the sender is the same. A card therefore ends a run without having to start one.
        QTest::newRow("after a verification card") << QStringList{"a@1 12", "va@1 11", "a@1 10"} << "001" << "010";
        QTest::newRow("a run of one sender") << QStringList{"a@1 12", "a@1 11", "a@1 10"} << "001" << "110";
    }

    void separatorsAndGrouping()
    {
        QFETCH(QStringList, rows);
        QFETCH(QString, startsDay);
        QFETCH(QString, followsSameSender);
        auto list = std::make_shared<RoomMessages>();
        list->reset(messages(rows));
        MessageListModel model(list);
        // Checks the model's structure and signals while it lives, and reports a breach as a
        // failure of the running test.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(column(model, MessageListModel::StartsDayRole), startsDay);
        QCOMPARE(column(model, MessageListModel::FollowsSameSenderRole), followsSameSender);
    }

    // Older history arriving below the oldest row, or a row going, changes
    // what the row above it shows: the model says so.
    void neighboursFollowInsertsAndRemovals()
    {
        auto list = std::make_shared<RoomMessages>();
        list->reset(messages({"a@2 12", "a@1 10"}));
        MessageListModel model(list);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);

        // Before this the marks are "11" and "10". The new row is older than row 1 and on the same
        // day, so row 1 no longer begins the day and is the one existing row that must be
        // announced as changed.
        list->insert(2, messages({"b@1 9"}));
        QCOMPARE(changes.size(), 1);
        QCOMPARE(changes.first().at(0).toModelIndex().row(), 1);
        QCOMPARE(column(model, MessageListModel::StartsDayRole), QStringLiteral("101"));
        QCOMPARE(column(model, MessageListModel::FollowsSameSenderRole), QStringLiteral("100"));

        // Row 0 now has "b" below it in place of "a". It loses its sender mark, so the second
        // signal must name row 0, the row above the gap.
        list->remove(1, 1);
        QCOMPARE(changes.size(), 2);
        QCOMPARE(changes.last().at(0).toModelIndex().row(), 0);
        QCOMPARE(column(model, MessageListModel::StartsDayRole), QStringLiteral("11"));
        QCOMPARE(column(model, MessageListModel::FollowsSameSenderRole), QStringLiteral("00"));

        // The copy leaves the list untouched until replace(). Renaming the older sender then
        // changes the mark of row 0, a row that was not itself replaced.
        MessageDisplay renamed = list->at(1);
        renamed.senderId = QStringLiteral("a");
        list->replace(1, renamed);
        QCOMPARE(column(model, MessageListModel::FollowsSameSenderRole), QStringLiteral("10"));
    }

    // What a row draws comes from the message's state before its type: a
    // deleted picture is a deleted message, an encrypted one without its
    // key says why.
    void contentKind_data()
    {
        QTest::addColumn<QString>("eventType");
        QTest::addColumn<QString>("messageType");
        QTest::addColumn<bool>("redacted");
        QTest::addColumn<QString>("unreadableReason");
        QTest::addColumn<QString>("kind");
        QTest::newRow("text") << "m.room.message" << "m.text" << false << "" << "text";
        QTest::newRow("notice") << "m.room.message" << "m.notice" << false << "" << "text";
        QTest::newRow("no message type") << "m.room.message" << "" << false << "" << "text";
        QTest::newRow("image") << "m.room.message" << "m.image" << false << "" << "image";
        QTest::newRow("file") << "m.room.message" << "m.file" << false << "" << "file";
        QTest::newRow("voice") << "m.room.message" << "m.audio" << false << "" << "audio";
        QTest::newRow("video") << "m.room.message" << "m.video" << false << "" << "video";
        QTest::newRow("animation") << "m.room.message" << "m.animation" << false << "" << "animation";
        // The event type alone decides here, as a sticker has no message type; without one, an
        // ordinary room message falls back to text.
        QTest::newRow("sticker") << "m.sticker" << "" << false << "" << "sticker";
        QTest::newRow("deleted picture") << "m.room.message" << "m.image" << true << "" << "redacted";
        QTest::newRow("no key") << "m.room.encrypted" << "" << false << "The key was not shared" << "unreadable";
        // Carries the same reason as the row above and differs in being deleted, so deletion has
        // to be looked at before the missing key.
        QTest::newRow("deleted before decrypted") << "m.room.encrypted" << "" << true << "The key was not shared" << "redacted";
    }

    void contentKind()
    {
        QFETCH(QString, eventType);
        QFETCH(QString, messageType);
        QFETCH(bool, redacted);
        QFETCH(QString, unreadableReason);
        QFETCH(QString, kind);
        MessageDisplay message{.eventId = QStringLiteral("$1"), .eventType = eventType};
        // An empty column leaves the field at its default, so the model sees a message on which it
        // was never set.
        if (!messageType.isEmpty())
            message.messageType = messageType;
        if (!unreadableReason.isEmpty())
            message.unreadableReason = unreadableReason;
        message.isRedacted = redacted;
        auto list = std::make_shared<RoomMessages>();
        list->reset({message});
        MessageListModel model(list);
        QCOMPARE(model.index(0).data(MessageListModel::ContentKindRole).toString(), kind);
    }

    // The fields a reused row reads in place of working them out itself.
    void readyMadeFields()
    {
        MessageDisplay message{.eventId = QStringLiteral("$1"), .eventType = QStringLiteral("m.room.message")};
        message.timestamp = QDateTime(QDate(2026, 3, 1), QTime(15, 7));
        auto list = std::make_shared<RoomMessages>();
        list->reset({message});
        MessageListModel model(list);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // 15:07 has to come out both as a 12-hour text without a leading zero and as a 24-hour
        // one.
        QCOMPARE(model.index(0).data(MessageListModel::TimeTextRole).toString(), QStringLiteral("3:07 PM"));
        QCOMPARE(model.index(0).data(MessageListModel::IrcTimeTextRole).toString(), QStringLiteral("15:07"));
        QCOMPARE(model.index(0).data(MessageListModel::HasReactionsRole).toBool(), false);

        message.reactions.insert(QStringLiteral("👍"), 1);
        // The reaction was added to the test's own copy, so the model can't know of it until the
        // copy replaces row 0.
        list->replace(0, message);
        QCOMPARE(model.index(0).data(MessageListModel::HasReactionsRole).toBool(), true);
    }

    void layoutTable_data()
    {
        QTest::addColumn<MessageLayout>("layout");
        QTest::addColumn<MessageDensity>("density");
        // side, group gap, in-group gap, padding h, padding v, avatar, radius, tail, avatars
        QTest::addColumn<QList<double>>("values");
        // Modern and bubble differ in the radius alone, 16 against 18. Compact halves both gaps, 8
        // to 4 and 2 to 1, and leaves the radius and tail as they are. The irc rows keep nothing
        // but the gaps.
        QTest::newRow("modern comfortable") << MessageLayout::Modern << MessageDensity::Comfortable << QList<double>{48, 8, 2, 12, 8, 28, 16, 4, 1};
        QTest::newRow("modern compact") << MessageLayout::Modern << MessageDensity::Compact << QList<double>{32, 4, 1, 8, 4, 22, 16, 4, 1};
        QTest::newRow("bubble comfortable") << MessageLayout::Bubble << MessageDensity::Comfortable << QList<double>{48, 8, 2, 12, 8, 28, 18, 4, 1};
        QTest::newRow("bubble compact") << MessageLayout::Bubble << MessageDensity::Compact << QList<double>{32, 4, 1, 8, 4, 22, 18, 4, 1};
        QTest::newRow("irc comfortable") << MessageLayout::Irc << MessageDensity::Comfortable << QList<double>{0, 4, 2, 0, 0, 0, 0, 0, 0};
        QTest::newRow("irc compact") << MessageLayout::Irc << MessageDensity::Compact << QList<double>{0, 2, 1, 0, 0, 0, 0, 0, 0};
    }

    void layoutTable()
    {
        QFETCH(MessageLayout, layout);
        QFETCH(MessageDensity, density);
        QFETCH(QList<double>, values);
        const MessageLayoutConfig c = MessageLayoutConfig::from(layout, density);
        // The order must match the columns of the data table, because a mismatch is reported by
        // index: index 5, for example, is the avatar size. The avatar flag becomes 1 or 0 to fit
        // in a list of numbers.
        const QList<double> actual{c.sideMargin, c.groupTopGap, c.inGroupGap, c.bubblePaddingH, c.bubblePaddingV,
                                   c.avatarSize, c.bubbleRadius, c.tailRadius, c.showAvatars ? 1.0 : 0.0};
        QCOMPARE(actual, values);
        QCOMPARE(c.isIrc(), layout == MessageLayout::Irc);
    }
};

QTEST_MAIN(MessageListRowsTest)
#include "tst_message_list_rows.moc"
