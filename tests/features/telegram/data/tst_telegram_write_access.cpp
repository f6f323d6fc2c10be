// Who may post in a Telegram chat, read from TDLib's chat and group
// objects: the table of chat kinds and the account's statuses, and the
// updates that can change the answer.

#include "features/telegram/data/telegram_write_access.h"

#include <QJsonObject>
#include <QTest>

using namespace ostrel;

namespace {

// Works on its own copy of the object and overwrites an "@type" already in it, so the type passed
// in is the one that counts.
QJsonObject typed(const QString &type, QJsonObject object = {})
{
    object.insert(QStringLiteral("@type"), type);
    return object;
}

QJsonObject permissions(bool post)
{
    return typed(QStringLiteral("chatPermissions"), {{QStringLiteral("can_send_basic_messages"), post}});
}

// Any kind other than "private" and "basic" becomes a supergroup, so a misspelt kind gives an
// ordinary group and not an error. membersPost sets what the chat allows its members in general,
// apart from the account's own status.
QJsonObject chat(const QString &kind, bool membersPost = true)
{
    QJsonObject type;
    if (kind == QLatin1String("private"))
        type = typed(QStringLiteral("chatTypePrivate"), {{QStringLiteral("user_id"), 101}});
    else if (kind == QLatin1String("basic"))
        type = typed(QStringLiteral("chatTypeBasicGroup"), {{QStringLiteral("basic_group_id"), 202}});
    else
        type = typed(QStringLiteral("chatTypeSupergroup"),
                     {{QStringLiteral("supergroup_id"), 303}, {QStringLiteral("is_channel"), kind == QLatin1String("channel")}});
    return typed(QStringLiteral("chat"), {{QStringLiteral("type"), type}, {QStringLiteral("permissions"), permissions(membersPost)}});
}

// The record is typed as a supergroup even in the rows for basic groups, so those rows rest on the
// status inside it and on the type in the chat object.
QJsonObject group(const QJsonObject &status)
{
    return typed(QStringLiteral("supergroup"), {{QStringLiteral("status"), status}});
}

// The flag is the right to post in a channel. In an ordinary group it must not matter, as a row
// below checks.
QJsonObject admin(bool post)
{
    return typed(QStringLiteral("chatMemberStatusAdministrator"),
                 {{QStringLiteral("rights"), typed(QStringLiteral("chatAdministratorRights"), {{QStringLiteral("can_post_messages"), post}})}});
}

// Membership and permission are separate here, because someone who has left a group can still
// carry a restricted status with permissions in it.
QJsonObject restricted(bool member, bool post)
{
    return typed(QStringLiteral("chatMemberStatusRestricted"), {{QStringLiteral("is_member"), member}, {QStringLiteral("permissions"), permissions(post)}});
}

const QJsonObject creator = typed(QStringLiteral("chatMemberStatusCreator"), {{QStringLiteral("is_member"), true}});
const QJsonObject member = typed(QStringLiteral("chatMemberStatusMember"));
const QJsonObject left = typed(QStringLiteral("chatMemberStatusLeft"));
const QJsonObject banned = typed(QStringLiteral("chatMemberStatusBanned"));
// Compared to the letter with what refusalOf() returns, so a change of wording there has to be
// made here too. Rows where posting is allowed expect QString().
const QString channelRefusal = QStringLiteral("Only the channel's admins can post here");
const QString groupRefusal = QStringLiteral("You can't send messages in this group");

} // namespace

// Both functions under test are static and work on JSON alone, so no client, world or init() is
// needed; each row is a complete case by itself.
class TelegramWriteAccessTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void refusal_data()
    {
        QTest::addColumn<QJsonObject>("chat");
        QTest::addColumn<QJsonObject>("group");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("private chat") << chat(QStringLiteral("private")) << QJsonObject() << QString();
        QTest::newRow("channel, creator") << chat(QStringLiteral("channel")) << group(creator) << QString();
        QTest::newRow("channel, admin who posts") << chat(QStringLiteral("channel")) << group(admin(true)) << QString();
        // An administrator without the posting right is refused in a channel, whereas the same
        // status in a group that silences its members may post, as a row further down shows.
        QTest::newRow("channel, admin who does not post") << chat(QStringLiteral("channel")) << group(admin(false)) << channelRefusal;
        // The chat's permissions allow posting here, since membersPost defaults to true. For a
        // channel that must not help: the status decides.
        QTest::newRow("channel, subscriber") << chat(QStringLiteral("channel")) << group(member) << channelRefusal;
        QTest::newRow("channel, left") << chat(QStringLiteral("channel")) << group(left) << channelRefusal;
        // An empty record means the status is not known yet. The answer is then a refusal, not
        // leave to post.
        QTest::newRow("channel, status unread") << chat(QStringLiteral("channel")) << QJsonObject() << channelRefusal;
        QTest::newRow("group, member") << chat(QStringLiteral("super")) << group(member) << QString();
        QTest::newRow("group, member where members may not") << chat(QStringLiteral("super"), false) << group(member) << groupRefusal;
        QTest::newRow("group, admin where members may not") << chat(QStringLiteral("super"), false) << group(admin(false)) << QString();
        // The chat lets its members post but the account's own permissions do not, and the
        // narrower one wins. The next row has both allowing it.
        QTest::newRow("group, restricted member") << chat(QStringLiteral("super")) << group(restricted(true, false)) << groupRefusal;
        QTest::newRow("group, member with restrictions that allow") << chat(QStringLiteral("super")) << group(restricted(true, true)) << QString();
        // The permission is there but is_member is false, so the refusal must come from the lost
        // membership.
        QTest::newRow("group, restricted after leaving") << chat(QStringLiteral("super")) << group(restricted(false, true)) << groupRefusal;
        QTest::newRow("group, banned") << chat(QStringLiteral("super")) << group(banned) << groupRefusal;
        QTest::newRow("basic group, member") << chat(QStringLiteral("basic")) << group(member) << QString();
        QTest::newRow("basic group, left") << chat(QStringLiteral("basic")) << group(left) << groupRefusal;
    }

    void refusal()
    {
        // These locals hide the helper functions chat() and group() for the rest of the body, so
        // the objects have to be built in the table.
        QFETCH(QJsonObject, chat);
        QFETCH(QJsonObject, group);
        QFETCH(QString, refusal);
        QCOMPARE(TelegramWriteAccess::refusalOf(chat, group), refusal);
    }

    // A chat's permissions come by its id; a group's record by the group's
    // id, which TDLib's chat id holds.
    void concerns_data()
    {
        QTest::addColumn<QJsonObject>("update");
        QTest::addColumn<qint64>("chatId");
        QTest::addColumn<bool>("concerns");
        // TDLib forms a supergroup's chat id as -(1000000000000 + id), so this chat belongs to
        // supergroup 1000000501. A basic group's chat id is just its id negated, which pairs 202
        // with -202 below.
        const qint64 supergroupChat = -1001000000501;
        // The chat id is written as a string here, while the group ids below are JSON numbers, so
        // concerns() has to read both forms.
        const auto permissionsOf = [](qint64 chatId) {
            return typed(QStringLiteral("updateChatPermissions"), {{QStringLiteral("chat_id"), QString::number(chatId)}});
        };
        const auto supergroupOf = [](qint64 id) {
            return typed(QStringLiteral("updateSupergroup"), {{QStringLiteral("supergroup"), typed(QStringLiteral("supergroup"), {{QStringLiteral("id"), id}})}});
        };
        const QJsonObject basicGroup = typed(QStringLiteral("updateBasicGroup"),
                                             {{QStringLiteral("basic_group"), typed(QStringLiteral("basicGroup"), {{QStringLiteral("id"), 202}})}});
        QTest::newRow("its permissions") << permissionsOf(supergroupChat) << supergroupChat << true;
        // The ids differ in their last digit alone, so a comparison that lost precision or looked
        // at part of the id would fail here or in the matching supergroup row.
        QTest::newRow("another chat's permissions") << permissionsOf(-1001000000502) << supergroupChat << false;
        QTest::newRow("its supergroup") << supergroupOf(1000000501) << supergroupChat << true;
        QTest::newRow("another supergroup") << supergroupOf(1000000502) << supergroupChat << false;
        QTest::newRow("its basic group") << basicGroup << qint64(-202) << true;
        QTest::newRow("another basic group") << basicGroup << qint64(-203) << false;
        // An update of another type must give false even though it holds no ids at all to compare.
        QTest::newRow("a message") << typed(QStringLiteral("updateNewMessage")) << supergroupChat << false;
    }

    void concerns()
    {
        QFETCH(QJsonObject, update);
        QFETCH(qint64, chatId);
        QFETCH(bool, concerns);
        QCOMPARE(TelegramWriteAccess::concerns(update, chatId), concerns);
    }
};

QTEST_GUILESS_MAIN(TelegramWriteAccessTest)
#include "tst_telegram_write_access.moc"
