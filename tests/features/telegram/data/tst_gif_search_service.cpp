// GIFs of a Telegram account over the stand-in world: the saved animations,
// the search through the GIF bot the option names, their thumbnails and
// animation files, and what an answer may hold that is skipped or cut.

#include "features/accounts/account_test_support.h"
#include "features/telegram/data/gif_search_service.h"
#include "features/telegram/world/signed_in_client.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// Used for both the fixture's account and the sign-in, which have to agree.
const QString phone = QStringLiteral("+15550001111");
// The bot for rows where the option is not the point; rows that test the option or the chat spell
// out their own.
const QJsonObject bot{{"username", "gif"}, {"user_id", 5000}};

// A thumbnail of 0 means none: the key is then left out instead of being written as 0.
QJsonObject gif(int animation, int thumbnail = 0)
{
    QJsonObject object{{"animation", animation}, {"width", 320}, {"height", 240}};
    if (thumbnail)
        object.insert("thumbnail", thumbnail);
    return object;
}

// For rows that must spell out TDLib's own fields, including missing ones and values of the wrong
// kind, which gif() cannot express.
QJsonObject raw(const QJsonObject &animation)
{
    return {{"raw", animation}};
}

QJsonObject search(const QString &query, const QJsonArray &results)
{
    return {{"query", query}, {"results", results}};
}

// One line per GIF: "id WxH type", then " thumb=" with the thumbnail's file
// id and " mini" when it has a tiny preview.
QString described(const GifResults &results)
{
    QStringList lines;
    for (const GifResult &result : results) {
        QString line = QStringLiteral("%1 %2x%3 %4").arg(result.id).arg(result.width).arg(result.height).arg(result.mimeType);
        if (result.thumbnailFileId)
            line += QStringLiteral(" thumb=") + QString::number(*result.thumbnailFileId);
        // No expected text contains " path", so a result that arrives with a thumbnail path
        // already set fails its comparison.
        if (result.thumbnailPath)
            line += QStringLiteral(" path");
        if (result.minithumbnail)
            line += QStringLiteral(" mini");
        lines << line;
    }
    return lines.join(QStringLiteral("; "));
}

} // namespace

// Every test describes its own world as JSON and gets a service over it from serviceOver(). The
// table in answers_data() then compares results as one line of text and checks the log beside
// them, since a skipped entry shows up only there.
class GifSearchServiceTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TelegramWorld> m_world;
    std::shared_ptr<TdLibClient> m_client;
    WarningLog m_warnings;

    // Takes the fixture by value because it adds the account that every world needs. The old
    // client is released before its world is replaced, and the new world is installed before the
    // sign-in. Clearing the warnings last keeps those of the sign-in out of checks that expect an
    // empty log.
    GifSearchService serviceOver(QJsonObject fixture)
    {
        fixture.insert("accounts", QJsonArray{QJsonObject{{"phone", phone}, {"user", QJsonObject{{"id", 777000123}, {"first_name", "Ada"}}}}});
        m_client.reset();
        m_world = std::make_unique<TelegramWorld>(fixture);
        m_world->install();
        m_client = signedInClient(*m_world, m_dir->path(), phone);
        m_warnings.clear();
        return GifSearchService(m_client, m_dir->path());
    }

private Q_SLOTS:
    // Makes only the folder; the world has to wait for serviceOver(), as each test or row brings
    // its own fixture.
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }

    // The client is released before the world it talks to.
    void cleanup()
    {
        m_client.reset();
        m_world.reset();
    }

    // The bot the option names is found by its user name and asked with
    // its user id, the query as typed and no offset, on a short time-out.
    void searchesThroughTheBot()
    {
        // The bot's name differs from the fallback "gif", so finding it proves that the option was
        // read. The spaces around the query show whether it is trimmed on the way.
        GifSearchService service = serviceOver({{"gif_bot", QJsonObject{{"username", "gifbot_test"}, {"user_id", 5001}}},
                                                {"gif_searches", QJsonArray{search(" cats ", {gif(1, 11), gif(2)})}}});
        QCOMPARE(described(QCoro::waitFor(service.searchAnimations(" cats "))), QStringLiteral("1 320x240 video/mp4 thumb=11; 2 320x240 video/mp4"));
        QCOMPARE(m_world->requestsOf("searchPublicChat").last().second.value("username").toString(), QStringLiteral("gifbot_test"));
        const QJsonObject asked = m_world->requestsOf("getInlineQueryResults").last().second;
        QCOMPARE(asked.value("bot_user_id").toInteger(), 5001);
        // A missing key reads as 0 here, and as empty text for the offset below, so both checks
        // accept a field that was left out.
        QCOMPARE(asked.value("chat_id").toInteger(), 0);
        QCOMPARE(asked.value("query").toString(), QStringLiteral(" cats "));
        QCOMPARE(asked.value("offset").toString(), QString());
        QVERIFY(m_warnings.lines().isEmpty());
    }

    // What TDLib's answers may hold, as the service reads it: kept, skipped
    // or cut, each with a log line, never a failure.
    void answers_data()
    {
        QTest::addColumn<QJsonObject>("fixture");
        QTest::addColumn<QString>("query"); // empty: the saved animations
        QTest::addColumn<QString>("found");
        // Empty means that nothing at all may be logged, not that the log goes unchecked.
        QTest::addColumn<QString>("warning");

        QJsonArray many;
        for (int id = 1; id <= 5000; ++id)
            many.append(gif(id));
        // Builds the text for GIFs 1 to 50, "1 320x240 video/mp4; 2 320x240 video/mp4" and so on,
        // the most the service hands out from either source.
        QString first50;
        for (int id = 1; id <= 50; ++id)
            first50 += QStringLiteral("%1%2 320x240 video/mp4").arg(id == 1 ? "" : "; ").arg(id);
        // A file reported as already downloaded, at a path that is not in TDLib's folder.
        const QJsonObject outside{{"@type", "file"}, {"id", 12}, {"local", QJsonObject{{"path", "/etc/hostname"}, {"is_downloading_completed", true}}}};
        const QJsonObject unknownBot{{"username", "gif"}, {"user_id", 5000}, {"option", QJsonObject{{"@type", "optionValueBoolean"}, {"value", true}}}};

        QTest::newRow("saved animations") << QJsonObject{{"saved_animations", QJsonArray{gif(1, 11), gif(2, 12)}}} << ""
                                          << "1 320x240 video/mp4 thumb=11; 2 320x240 video/mp4 thumb=12" << "";
        // The id is 2^53 + 1, which a double would round to 9007199254740992, so it comes out
        // intact only if it is read as text. With no sides or type given, the GIF is 0x0 and
        // video/mp4.
        QTest::newRow("a file id as decimal text")
            << QJsonObject{{"saved_animations", QJsonArray{raw({{"animation", QJsonObject{{"id", "9007199254740993"}}}})}}} << ""
            << "9007199254740993 0x0 video/mp4" << "";
        // Four entries are skipped: no animation at all, the id 1.5, the id "12ab", and an
        // animation that is text instead of an object. GIF 7 after them is still returned.
        QTest::newRow("no file id, or one that is no integer")
            << QJsonObject{{"saved_animations", QJsonArray{raw({{"width", 5}}), raw({{"animation", QJsonObject{{"id", 1.5}}}}),
                                                           raw({{"animation", QJsonObject{{"id", "12ab"}}}}), raw({{"animation", "7"}}), gif(7)}}}
            << "" << "7 320x240 video/mp4" << "Skipped an animation without a file id";
        // Each field falls back by itself and without a warning. "wide", -40 and 1e12, which is
        // beyond a 32-bit int, become 0, and the type 42 becomes video/mp4, while the height 90
        // beside the bad width is kept.
        QTest::newRow("sides and type of the wrong kinds")
            << QJsonObject{{"saved_animations", QJsonArray{raw({{"animation", QJsonObject{{"id", 3}}}, {"width", "wide"}, {"height", -40},
                                                                {"mime_type", 42}, {"thumbnail", "none"}, {"minithumbnail", QJsonObject{{"data", 7}}}}),
                                                           raw({{"animation", QJsonObject{{"id", 4}}}, {"width", 1e12}, {"height", 90}})}}}
            << "" << "3 0x0 video/mp4; 4 0x90 video/mp4" << "";
        // The cut to 50 is silent, here and for the search below.
        QTest::newRow("five thousand saved animations") << QJsonObject{{"saved_animations", many}} << "" << first50 << "";
        QTest::newRow("five thousand results") << QJsonObject{{"gif_bot", bot}, {"gif_searches", QJsonArray{search("many", many)}}} << "many" << first50 << "";
        // Results of other types are ordinary in an inline answer, so they are passed over without
        // a warning and the order of the rest is kept.
        QTest::newRow("photos and articles among animations")
            << QJsonObject{{"gif_bot", bot}, {"gif_searches", QJsonArray{search("mixed", {QJsonObject{{"type", "photo"}}, gif(5), QJsonObject{{"type", "article"}}, gif(6)})}}}
            << "mixed" << "5 320x240 video/mp4; 6 320x240 video/mp4" << "";
        // Unlike a photo, this one claims to be an animation, so skipping it is logged.
        QTest::newRow("an animation result without its animation")
            << QJsonObject{{"gif_bot", bot}, {"gif_searches", QJsonArray{search("broken", {raw({{"@type", "inlineQueryResultAnimation"}, {"animation", "x"}}), gif(8)})}}}
            << "broken" << "8 320x240 video/mp4" << "Skipped an inline animation result without an animation";
        QTest::newRow("an option that is no text: the bot \"gif\"")
            << QJsonObject{{"gif_bot", unknownBot}, {"gif_searches", QJsonArray{search("cats", {gif(9)})}}} << "cats" << "9 320x240 video/mp4" << "";
        // TDLib answers optionValueEmpty for an option it does not know; that is no failure, and
        // the fallback name is used.
        QTest::newRow("an option TDLib does not have: the bot \"gif\"")
            << QJsonObject{{"gif_bot", QJsonObject{{"username", "gif"}, {"user_id", 5000}, {"option", QJsonObject{{"@type", "optionValueEmpty"}}}}},
                           {"gif_searches", QJsonArray{search("cats", {gif(9)})}}}
            << "cats" << "9 320x240 video/mp4" << "";
        // Without a chat id the search ends with no results, and the log quotes the answer that
        // was received.
        QTest::newRow("the bot's chat without an id")
            << QJsonObject{{"gif_bot", QJsonObject{{"username", "gif"}, {"user_id", 5000}, {"chat", QJsonObject{{"@type", "chat"}, {"title", "GIF"}}}}}}
            << "cats" << "" << "Could not find GIF bot chat — response: {";
        // A supergroup has an id but no user id to ask as a bot. The refusal that follows is
        // logged with its code and text, and the caller gets an empty list.
        QTest::newRow("the bot's chat without a user id")
            << QJsonObject{{"gif_bot", QJsonObject{{"username", "gif"}, {"user_id", 5000}, {"chat", QJsonObject{{"@type", "chat"}, {"id", "5000"},
                                                                                                              {"type", QJsonObject{{"@type", "chatTypeSupergroup"}}}}}}},
                           {"gif_searches", QJsonArray{search("cats", {gif(9)})}}}
            << "cats" << "" << "Failed to search animations for \"cats\": TdLibError(400): BOT_INVALID";
        // Only the path is refused: the GIF stays, and so does its thumbnail's file id, 12.
        QTest::newRow("a thumbnail outside TDLib's folder")
            << QJsonObject{{"saved_animations", QJsonArray{raw({{"animation", QJsonObject{{"id", 10}}}, {"thumbnail", QJsonObject{{"file", outside}}}})}}}
            << "" << "10 0x0 video/mp4 thumb=12" << "Refused a file outside TDLib's files directory: /etc/hostname";
        // The oversized preview is dropped but GIF 11 is kept; the short one of GIF 12 passes and
        // gives " mini".
        QTest::newRow("a minithumbnail far too long")
            << QJsonObject{{"saved_animations", QJsonArray{raw({{"animation", QJsonObject{{"id", 11}}}, {"minithumbnail", QJsonObject{{"data", QString(100000, 'A')}}}}),
                                                           raw({{"animation", QJsonObject{{"id", 12}}}, {"minithumbnail", QJsonObject{{"data", "/9j/4AAQ"}}}})}}}
            << "" << "11 0x0 video/mp4; 12 0x0 video/mp4 mini" << "Dropped a minithumbnail of 100000 characters of GIF 11";
        // The "fail" key is read by answers(), which makes the world refuse requests of that type.
        QTest::newRow("TDLib refuses the saved animations") << QJsonObject{{"fail", "getSavedAnimations"}} << "" << ""
                                                            << "Failed to get saved animations: ";
        QTest::newRow("TDLib refuses the inline query") << QJsonObject{{"gif_bot", bot}, {"fail", "getInlineQueryResults"}} << "cats" << ""
                                                        << "Failed to search animations for \"cats\": ";
    }

    void answers()
    {
        QFETCH(QJsonObject, fixture);
        QFETCH(QString, query);
        QFETCH(QString, found);
        QFETCH(QString, warning);
        GifSearchService service = serviceOver(fixture);
        // Set only now because serviceOver() creates the world; the refusal therefore cannot
        // affect the sign-in.
        if (fixture.contains("fail"))
            m_world->failRequests(fixture.value("fail").toString(), 500, QStringLiteral("Internal Server Error"));
        const GifResults results = QCoro::waitFor(query.isEmpty() ? service.getSavedAnimations() : service.searchAnimations(query));
        QCOMPARE(described(results), found);
        // A row without a warning demands an empty log, whereas a row with one only needs that
        // text somewhere in it. Either way a mismatch prints the whole log.
        if (warning.isEmpty())
            QVERIFY2(m_warnings.lines().isEmpty(), qPrintable(m_warnings.lines().join('\n')));
        else
            QVERIFY2(m_warnings.contains(warning), qPrintable(m_warnings.lines().join('\n')));
    }

    // Thumbnails and animation files come from TDLib's folder, and only
    // when they hold what their names and types say.
    void files()
    {
        // The kind is what the file holds, whatever its name says: 12 is text named .jpg, 13 a PNG
        // named .MP4 and 2 a JPEG named .mp4. Files 98 and 99 are left out on purpose.
        GifSearchService service = serviceOver({{"files", QJsonArray{QJsonObject{{"id", 11}, {"name", "thumb.mp4"}, {"kind", "mp4"}},
                                                                     QJsonObject{{"id", 12}, {"name", "thumb.jpg"}, {"kind", "text"}},
                                                                     QJsonObject{{"id", 13}, {"name", "Thumb.MP4"}, {"kind", "png"}},
                                                                     QJsonObject{{"id", 1}, {"name", "animation.mp4"}, {"kind", "mp4"}},
                                                                     QJsonObject{{"id", 2}, {"name", "animation2.mp4"}, {"kind", "jpeg"}}}}});
        // The placeholder makes a missing path show up as a readable mismatch.
        QCOMPARE(QCoro::waitFor(service.downloadThumbnail(11)).value_or("<none>"), m_dir->path() + "/files/thumb.mp4");
        QVERIFY(!QCoro::waitFor(service.downloadThumbnail(12)));
        QVERIFY(m_warnings.contains("Refused a file that is not image/jpeg"));
        QVERIFY(!QCoro::waitFor(service.downloadThumbnail(13)));
        // The capitals in Thumb.MP4 do not matter: the name still claims video/mp4, and the PNG
        // inside is refused for that.
        QVERIFY(m_warnings.contains("Refused a file that is not video/mp4"));
        QVERIFY(!QCoro::waitFor(service.downloadThumbnail(99)));

        // Here the caller names the type, and the content is held to it: file 2 is refused
        // although its name ends in .mp4.
        QCOMPARE(QCoro::waitFor(service.downloadAnimation(1, "video/mp4")).value_or("<none>"), m_dir->path() + "/files/animation.mp4");
        QVERIFY(!QCoro::waitFor(service.downloadAnimation(2, "video/mp4")));
        QVERIFY(!QCoro::waitFor(service.downloadAnimation(98, "video/mp4")));
        QVERIFY(m_warnings.contains("Failed to download animation file 98"));
    }
};

// Runs without a GUI, on a core application that provides the event loop the waits depend on.
QTEST_GUILESS_MAIN(GifSearchServiceTest)
#include "tst_gif_search_service.moc"
