// Custom emoji ids resolved to local files over the stand-in world: each
// sticker format, ids that name nothing, files that are not what they
// claim, the cache and its bound, and a refused request.

#include "features/accounts/account_test_support.h"
#include "features/telegram/data/custom_emoji_resolver.h"
#include "features/telegram/world/signed_in_client.h"
#include "features/telegram/world/world_fixture.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// One more than the cache holds, so resolving all of them in one call has to push exactly one
// entry out.
constexpr int manyEmoji = CustomEmojiResolver::cacheLimit + 1;

// Emoji 101 to 107 cover one case each: 105 names a .webp file stored as text, 106 points at file
// 99, which is not in the list, and 107 is a raw sticker that carries no file at all. Id 999 is
// left undefined for the tests that need an unknown id.
QJsonObject fixture()
{
    // Both .webm files are stored as text, so neither can pass for a picture itself. 103 can
    // resolve only through its thumbnail, file 4, while 104 has nothing to fall back on.
    QJsonArray files{storedFile(1, "a.tgs", "tgs"), storedFile(2, "b.webp", "webp"), storedFile(3, "c.webm", "text"),
                     storedFile(4, "c_thumb.webp", "webp"), storedFile(5, "d.webm", "text"), storedFile(6, "fake.webp", "text")};
    QJsonArray emoji{QJsonObject{{"id", "101"}, {"format", "tgs"}, {"file", 1}}, QJsonObject{{"id", "102"}, {"format", "webp"}, {"file", 2}},
                     QJsonObject{{"id", "103"}, {"format", "webm"}, {"file", 3}, {"thumbnail", 4}}, QJsonObject{{"id", "104"}, {"format", "webm"}, {"file", 5}},
                     QJsonObject{{"id", "105"}, {"format", "webp"}, {"file", 6}}, QJsonObject{{"id", "106"}, {"format", "webp"}, {"file", 99}},
                     QJsonObject{{"id", "107"}, {"raw", QJsonObject{{"@type", "sticker"}, {"format", "stickerFormatWebp"},
                                                                    {"full_type", QJsonObject{{"@type", "stickerFullTypeCustomEmoji"}, {"custom_emoji_id", "107"}}}}}}};
    // Emoji 10000 + i gets file 1000 + i, well clear of the hand-written ids, so no two of these
    // share a file.
    for (int i = 0; i < manyEmoji; ++i) {
        files.append(storedFile(1000 + i, QString("many%1.webp").arg(i), "webp"));
        emoji.append(QJsonObject{{"id", QString::number(10000 + i)}, {"format", "webp"}, {"file", 1000 + i}});
    }
    return {{"files", files}, {"custom_emoji", emoji},
            {"accounts", QJsonArray{QJsonObject{{"phone", "+15550001111"}, {"user", QJsonObject{{"id", 777000123}, {"first_name", "Ada"}}}}}}};
}

// Counts over the whole list of sent requests, so callers compare running totals, not the requests
// of the latest step.
int requestsOf(const QString &type)
{
    const QList<QJsonObject> sent = FakeTdJson::instance().sent();
    return int(std::count_if(sent.begin(), sent.end(), [&](const QJsonObject &r) { return r.value("@type").toString() == type; }));
}

} // namespace

// Each test function and data row runs against a new folder, world and signed-in client, and
// builds its own resolver, so no cached emoji carries over from one to the next.
class CustomEmojiResolverTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TelegramWorld> m_world;
    std::shared_ptr<TdLibClient> m_client;
    WarningLog m_warnings;

    // Runs an event loop until the coroutine finishes, which lets a test treat the asynchronous
    // call as a plain one.
    QHash<qint64, ResolvedCustomEmoji> resolve(CustomEmojiResolver &resolver, const QList<qint64> &ids)
    {
        return QCoro::waitFor(resolver.resolve(ids));
    }

private Q_SLOTS:
    // The world has to be installed before the client signs in to it, with the phone number the
    // fixture's account has. Warnings are cleared last: the log outlives each test, and a line
    // left from an earlier one could satisfy a later contains() check.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_world = std::make_unique<TelegramWorld>(fixture());
        m_world->install();
        m_client = signedInClient(*m_world, m_dir->path(), QStringLiteral("+15550001111"));
        m_warnings.clear();
    }

    // The client goes before the world it talks to. The folder stays until the next init()
    // replaces it.
    void cleanup()
    {
        m_client.reset();
        m_world.reset();
    }

    // Each format to its file and type; ids that name nothing, or whose file
    // is missing or not what it claims, are left out.
    void resolvesEachFormat_data()
    {
        // An empty file name marks an id that must be left out; the type is not looked at then.
        // For 103 the expected type is the thumbnail's, not a video type.
        QTest::addColumn<qint64>("id");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("mimeType");
        QTest::newRow("animated") << qint64(101) << "a.tgs" << "application/x-tgsticker";
        QTest::newRow("picture") << qint64(102) << "b.webp" << "image/webp";
        QTest::newRow("video, by its thumbnail") << qint64(103) << "c_thumb.webp" << "image/webp";
        QTest::newRow("video without a thumbnail, whose file is no picture") << qint64(104) << "" << "";
        QTest::newRow("a picture that is not one") << qint64(105) << "" << "";
        QTest::newRow("a file TDLib lacks") << qint64(106) << "" << "";
        QTest::newRow("an id that names nothing") << qint64(999) << "" << "";
    }

    void resolvesEachFormat()
    {
        QFETCH(qint64, id);
        QFETCH(QString, file);
        QFETCH(QString, mimeType);
        CustomEmojiResolver resolver(m_client, m_dir->path());
        const QHash<qint64, ResolvedCustomEmoji> resolved = resolve(resolver, {id});
        if (file.isEmpty()) {
            QVERIFY(resolved.isEmpty());
            return;
        }
        // value() gives a default entry for an absent id, so an emoji that was wrongly left out
        // fails here too.
        QCOMPARE(resolved.value(id), (ResolvedCustomEmoji{mimeType, m_dir->path() + "/files/" + file}));
    }

    // Nothing is asked for an empty list or ids all cached; what failed is
    // asked again; ids go out as decimal text.
    void cachesWhatItResolved()
    {
        CustomEmojiResolver resolver(m_client, m_dir->path());
        QVERIFY(resolve(resolver, {}).isEmpty());
        QCOMPARE(requestsOf("getCustomEmojiStickers"), 0);
        // Three ids go out in one request. 101 and 102 resolve and are cached, 999 does not.
        QCOMPARE(resolve(resolver, {101, 102, 999}).size(), 2);
        QCOMPARE(requestsOf("getCustomEmojiStickers"), 1);
        QCOMPARE(resolve(resolver, {102, 101}).size(), 2);
        QCOMPARE(requestsOf("getCustomEmojiStickers"), 1);
        // 101 comes from the cache and only 999 is asked for again, which raises the total from 1
        // to 2.
        QCOMPARE(resolve(resolver, {101, 999}).size(), 1);
        QCOMPARE(requestsOf("getCustomEmojiStickers"), 2);
        QList<QJsonObject> asked;
        for (const QJsonObject &request : FakeTdJson::instance().sent()) {
            if (request.value("@type") == "getCustomEmojiStickers")
                asked.append(request);
        }
        QCOMPARE(asked.last().value("custom_emoji_ids").toArray(), QJsonArray({"999"}));
    }

    // The cache keeps the latest entries: the earliest added goes first.
    void theCacheIsBounded()
    {
        CustomEmojiResolver resolver(m_client, m_dir->path());
        QList<qint64> ids;
        for (int i = 0; i < manyEmoji; ++i)
            ids.append(10000 + i);
        // All of them are returned although the cache is one entry too small, so the result must
        // not be read back from the cache after entries have been dropped.
        QCOMPARE(resolve(resolver, ids).size(), manyEmoji);
        // Only 10000, the first added, is gone; 10001 being present shows that no more than one
        // entry was dropped.
        QVERIFY(!resolver.cached(10000));
        QVERIFY(resolver.cached(10001));
        QVERIFY(resolver.cached(10000 + manyEmoji - 1));
    }

    // A malformed sticker is skipped; those after it in the answer resolve.
    void skipsAMalformedSticker()
    {
        CustomEmojiResolver resolver(m_client, m_dir->path());
        // The malformed 107 is asked for first, so that giving up at it would lose the two good
        // ones.
        QCOMPARE(resolve(resolver, {107, 102, 101}).keys().size(), 2);
        QVERIFY(resolver.cached(102));
        QVERIFY(resolver.cached(101));
        QVERIFY(m_warnings.contains("Skipping malformed custom emoji sticker: "));
    }

    // A refused request still gives what the cache held.
    void refusedRequest()
    {
        CustomEmojiResolver resolver(m_client, m_dir->path());
        // Fills the cache before the refusal is set up. Afterwards 101 needs no request, while 102
        // depends on the refused one and is left out without the call throwing.
        QCOMPARE(resolve(resolver, {101}).size(), 1);
        m_world->failRequests("getCustomEmojiStickers", 400, "CUSTOM_EMOJI_INVALID");
        QCOMPARE(resolve(resolver, {101, 102}).keys(), QList<qint64>({101}));
        QVERIFY(m_warnings.contains("Failed to fetch custom emoji stickers: "));
        QVERIFY(m_warnings.contains("CUSTOM_EMOJI_INVALID"));
    }
};

QTEST_GUILESS_MAIN(CustomEmojiResolverTest)
#include "tst_custom_emoji_resolver.moc"
