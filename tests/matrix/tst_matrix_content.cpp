/*
 * Checks the JSON that the content functions and CreateRoomOptions build, without a server or a
 * running client. The table-driven tests pair a _data slot, which fills named columns, with a slot
 * of the same name that QTest runs once per row. Replies and edits are layered: content::text()
 * makes the content from typed text, and content::reply() or content::edit() wraps that result, so
 * a change to text() shows up in those tests too. Most checks compare whole strings, so spacing,
 * tag spelling and escaping are all part of what is pinned down.
 */
#include "matrix/api/directory_requests.h"
#include "matrix/sending/message_content.h"

#include <QJsonArray>
#include <QTest>

using namespace ostrel::matrix;

namespace {

// Builds the event that replies are aimed at. Its room id, event id and sender reappear in the
// expected link, relation, quote and mention of makesRichReplies(), so changing them here means
// changing them there. With an empty html neither format nor formatted_body is set, which makes it
// a plain text target.
RoomEvent message(const QString &body, const QString &html = QString())
{
    RoomEvent event;
    event.eventId = QStringLiteral("$target");
    event.roomId = QStringLiteral("!room:hs");
    event.sender = QStringLiteral("@alice:hs");
    event.type = QStringLiteral("m.room.message");
    event.content = QJsonObject{{QStringLiteral("msgtype"), QStringLiteral("m.text")}, {QStringLiteral("body"), body}};
    if (!html.isEmpty()) {
        event.content.insert(QStringLiteral("format"), QStringLiteral("org.matrix.custom.html"));
        event.content.insert(QStringLiteral("formatted_body"), html);
    }
    return event;
}

} // namespace

// The contents this client composes: typed text, replies, edits.
class MatrixContentTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row gives the typed text and the content expected from it. Body keeps the markdown as
    // typed, while html holds the rendered form and stays empty when rendering would add nothing.
    void composesTypedText_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("msgtype");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("html"); // empty: no formatted body

        QTest::newRow("plain") << "hello there" << "m.text" << "hello there" << "";
        // A line break alone does not call for a formatted body; the next rows show that once
        // there is markup, the same break becomes a br tag.
        QTest::newRow("line breaks only") << "one\ntwo" << "m.text" << "one\ntwo" << "";
        QTest::newRow("markdown") << "**bold** and `code`" << "m.text" << "**bold** and `code`"
                                  << "<strong>bold</strong> and <code>code</code>";
        QTest::newRow("markdown over lines") << "*a*\nb" << "m.text" << "*a*\nb" << "<em>a</em><br />b";
        // Typed tags count as literal text, and by themselves they produce no formatted body.
        // Inside a code span, as in the next row, they have to be escaped because html is written
        // there.
        QTest::newRow("raw html is text") << "a <b>b</b> c" << "m.text" << "a <b>b</b> c" << "";
        QTest::newRow("html in code stays code") << "`<b>`" << "m.text" << "`<b>`" << "<code>&lt;b&gt;</code>";
        // A command is cut off together with the space after it: "/me waves" leaves "waves". The
        // notice row shows that markdown still works after a command, and the plain row that
        // /plain turns it off.
        QTest::newRow("emote") << "/me waves" << "m.emote" << "waves" << "";
        QTest::newRow("notice") << "/notice *hi*" << "m.notice" << "*hi*" << "<em>hi</em>";
        QTest::newRow("plain command") << "/plain **x**" << "m.text" << "**x**" << "";
        // Here the html is passed on as typed, and the body is derived from it: tags are removed
        // and entities decoded, so "<b>x</b> &amp; y" reads "x & y".
        QTest::newRow("html command") << "/html <b>x</b> &amp; y" << "m.text" << "x & y" << "<b>x</b> &amp; y";
        // A doubled slash is the way to start a message with a slash: one is dropped and the rest
        // is not read as a command.
        QTest::newRow("escaped slash") << "//me is not a command" << "m.text" << "/me is not a command" << "";
        // Begins with the letters of /me, yet stays text, since a command has to match as a whole
        // word.
        QTest::newRow("not a command") << "/meow" << "m.text" << "/meow" << "";
    }

    void composesTypedText()
    {
        QFETCH(QString, typed);
        QFETCH(QString, msgtype);
        QFETCH(QString, body);
        QFETCH(QString, html);
        const QJsonObject content = content::text(typed);
        QCOMPARE(content.value(QLatin1String("msgtype")).toString(), msgtype);
        QCOMPARE(content.value(QLatin1String("body")).toString(), body);
        QCOMPARE(content.value(QLatin1String("formatted_body")).toString(), html);
        // The format key has to come and go with formatted_body, so a plain message must not carry
        // it.
        QCOMPARE(content.contains(QLatin1String("format")), !html.isEmpty());
    }

    // Mentions are collected from the typed text. A user id keeps its port but not the punctuation
    // after it, @room sets a flag instead of joining the list, and the @ inside a mail address
    // does not count.
    void listsMentions()
    {
        const QJsonObject mentions = content::text(QStringLiteral("hi @bob:example.org, @carol:hs:8448 and @room; mail a@b.c"))
                                         .value(QLatin1String("m.mentions")).toObject();
        // The extra parentheses keep the commas inside the braces from being read as further macro
        // arguments.
        QCOMPARE(mentions.value(QLatin1String("user_ids")).toArray(),
                 (QJsonArray{QStringLiteral("@bob:example.org"), QStringLiteral("@carol:hs:8448")}));
        QCOMPARE(mentions.value(QLatin1String("room")).toBool(), true);
        QCOMPARE(content::text(QStringLiteral("nobody")).value(QLatin1String("m.mentions")).toObject(), QJsonObject());
    }

    // A reply carries its quote twice, as "> " lines in the body and as an mx-reply block in the
    // html, followed by the answer in each.
    void makesRichReplies()
    {
        // The target is itself a reply: its own quote is not quoted again.
        const RoomEvent target = message(QStringLiteral("> <@x:hs> older\n\nfirst line\nsecond <line>"),
                                         QStringLiteral("<mx-reply><blockquote>older</blockquote></mx-reply><b>first</b>"));
        // The target's sender goes in front of the first quoted line only. The body's old quote
        // and its blank line are gone, so "first line" becomes "> <@alice:hs> first line" and the
        // next line gets just "> ".
        const QJsonObject reply = content::reply(content::text(QStringLiteral("my *answer*")), target);
        QCOMPARE(reply.value(QLatin1String("body")).toString(),
                 QStringLiteral("> <@alice:hs> first line\n> second <line>\n\nmy *answer*"));
        const QString html = reply.value(QLatin1String("formatted_body")).toString();
        // The ids are percent-encoded in the link: "!room:hs" turns into "%21room%3Ahs" and
        // "$target" into "%24target".
        QVERIFY(html.startsWith(QLatin1String("<mx-reply><blockquote><a href=\"https://matrix.to/#/%21room%3Ahs/%24target\">In reply to</a>")));
        QVERIFY(html.contains(QLatin1String("<br /><b>first</b></blockquote></mx-reply>my <em>answer</em>")));
        QVERIFY(!html.contains(QLatin1String("older")));
        QCOMPARE(reply.value(QLatin1String("m.relates_to")).toObject().value(QLatin1String("m.in_reply_to")).toObject()
                     .value(QLatin1String("event_id")).toString(), QStringLiteral("$target"));
        // The answer names nobody, so this mention comes from the reply itself: the sender of the
        // target is added.
        QCOMPARE(reply.value(QLatin1String("m.mentions")).toObject().value(QLatin1String("user_ids")).toArray(),
                 QJsonArray{QStringLiteral("@alice:hs")});

        // Neither side has html here, yet the reply needs some for its quote. Both bodies are
        // therefore converted: "x < y" is escaped and the line break in the answer becomes a br
        // tag.
        const QString plainHtml = content::reply(content::text(QStringLiteral("a\nb")), message(QStringLiteral("x < y")))
                                      .value(QLatin1String("formatted_body")).toString();
        QVERIFY(plainHtml.endsWith(QLatin1String("<br />x &lt; y</blockquote></mx-reply>a<br />b")));
    }

    // An edit holds two versions: the outer body and html start with "* " for clients that do not
    // know edits, and m.new_content has the text without it. The mention of @bob:hs stays with the
    // new content, and the outer mentions read as empty.
    void makesEdits()
    {
        const QJsonObject edit = content::edit(content::text(QStringLiteral("**new** @bob:hs")), QStringLiteral("$old"));
        QCOMPARE(edit.value(QLatin1String("body")).toString(), QStringLiteral("* **new** @bob:hs"));
        QCOMPARE(edit.value(QLatin1String("formatted_body")).toString(), QStringLiteral("* <strong>new</strong> @bob:hs"));
        const QJsonObject replacement = edit.value(QLatin1String("m.new_content")).toObject();
        QCOMPARE(replacement.value(QLatin1String("body")).toString(), QStringLiteral("**new** @bob:hs"));
        QCOMPARE(replacement.value(QLatin1String("m.mentions")).toObject().value(QLatin1String("user_ids")).toArray(),
                 QJsonArray{QStringLiteral("@bob:hs")});
        QCOMPARE(edit.value(QLatin1String("m.mentions")).toObject(), QJsonObject());
        const QJsonObject relation = edit.value(QLatin1String("m.relates_to")).toObject();
        QCOMPARE(relation.value(QLatin1String("rel_type")).toString(), QStringLiteral("m.replace"));
        QCOMPARE(relation.value(QLatin1String("event_id")).toString(), QStringLiteral("$old"));
    }

    // Options left at their defaults are omitted from the request, so a plain room sends its
    // preset and nothing else. Encryption is not a field of its own but an event in initial_state.
    void describesNewRooms()
    {
        directory_requests::CreateRoomOptions plain;
        QCOMPARE(plain.toJson(), (QJsonObject{{QStringLiteral("preset"), QStringLiteral("private_chat")}}));

        directory_requests::CreateRoomOptions direct;
        direct.preset = QStringLiteral("trusted_private_chat");
        direct.invite = {QStringLiteral("@bob:hs")};
        direct.isDirect = true;
        direct.encrypted = true;
        const QJsonObject body = direct.toJson();
        QCOMPARE(body.value(QLatin1String("is_direct")).toBool(), true);
        QCOMPARE(body.value(QLatin1String("invite")).toArray(), QJsonArray{QStringLiteral("@bob:hs")});
        const QJsonArray state = body.value(QLatin1String("initial_state")).toArray();
        QCOMPARE(state.size(), 1);
        QCOMPARE(state.first().toObject().value(QLatin1String("type")).toString(), QStringLiteral("m.room.encryption"));
        QCOMPARE(state.first().toObject().value(QLatin1String("content")).toObject().value(QLatin1String("algorithm")).toString(),
                 QStringLiteral("m.megolm.v1.aes-sha2"));
    }

    // A leading run of "> " lines is removed with one blank line after it, if there is one. Quote
    // lines further down are the writer's own and stay, and a body that is nothing but quote
    // becomes empty.
    void stripsReplyFallbacks_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("stripped");
        QTest::newRow("no quote") << "just text\n> not leading" << "just text\n> not leading";
        QTest::newRow("quote and blank line") << "> <@a:hs> q\n> more\n\nanswer" << "answer";
        QTest::newRow("quote without blank line") << "> q\nanswer" << "answer";
        QTest::newRow("leading blank line alone") << "\nanswer" << "answer";
        QTest::newRow("only quote") << "> q\n" << "";
    }

    void stripsReplyFallbacks()
    {
        QFETCH(QString, body);
        QFETCH(QString, stripped);
        QCOMPARE(content::stripReplyFallback(body), stripped);
    }

    // The part of the mime type before the slash picks the msgtype, and a type that is not image,
    // video or audio falls back to m.file.
    void picksMsgtypesAndInfo()
    {
        QCOMPARE(content::msgtypeForMime(QStringLiteral("image/png")), QStringLiteral("m.image"));
        QCOMPARE(content::msgtypeForMime(QStringLiteral("video/mp4")), QStringLiteral("m.video"));
        QCOMPARE(content::msgtypeForMime(QStringLiteral("audio/ogg")), QStringLiteral("m.audio"));
        QCOMPARE(content::msgtypeForMime(QStringLiteral("application/pdf")), QStringLiteral("m.file"));
        content::MediaInfo info;
        info.mimetype = QStringLiteral("image/png");
        info.width = 640;
        // Just the mimetype and width were set, and the info object must hold exactly these two,
        // so unset fields are left out rather than sent as zero.
        QCOMPARE(content::sticker(QStringLiteral(":cat:"), QStringLiteral("mxc://hs/cat"), info).value(QLatin1String("info")).toObject(),
                 (QJsonObject{{QStringLiteral("mimetype"), QStringLiteral("image/png")}, {QStringLiteral("w"), 640}}));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(MatrixContentTest)
#include "tst_matrix_content.moc"
