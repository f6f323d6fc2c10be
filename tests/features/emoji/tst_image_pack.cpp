// The room image pack written by publishing: its state key and content.

#include <QtTest> // first: moc cannot read the table headers' concepts before it

#include "features/emoji/domain/image_pack.h"

#include <QJsonArray>

using namespace ostrel;

namespace {

// Checks how a pack's name turns into a room state key and how its emoji turn into the JSON
// content published under that key. The table slots feed imagePackSlug and imagePackStateKey one
// row at a time, while the last two slots call roomImagePack with emoji built by this helper. The
// slots share no state, so they can run in any order.
CustomEmoji emoji(const QString &shortcode, const std::optional<QString> &mxc, std::optional<int> width = std::nullopt,
                  std::optional<int> height = std::nullopt, const QString &mime = QStringLiteral("image/png"))
{
    return {.shortcode = shortcode, .localPath = QStringLiteral("/e/") + shortcode, .mxcUrl = mxc, .mimeType = mime, .width = width, .height = height};
}

} // namespace

class ImagePackTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void slugs_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("slug");
        QTest::newRow("punctuation") << "My Cats!" << "my_cats_";
        // É is not folded to "e" but replaced, and so is the space, which gives two separate
        // underscores.
        QTest::newRow("accented letter") << "Émoji 2024" << "_moji_2024";
        // An underscore already in the name joins a run like any replaced character: "__" becomes
        // one "_", and so does the mixed run of two spaces and a dash.
        QTest::newRow("runs collapse") << "a__b  -c" << "a_b_c";
        QTest::newRow("no letters") << "!!!" << "_";
        // An empty name keeps an empty slug here; the substitute word "pack" comes from
        // imagePackStateKey.
        QTest::newRow("empty") << "" << "";
        QTest::newRow("plain") << "cats_2" << "cats_2";
    }

    void slugs()
    {
        QFETCH(QString, name);
        QFETCH(QString, slug);
        QCOMPARE(imagePackSlug(name), slug);
    }

    // Publishing never replaces another member's pack or another of the
    // user's own packs whose name gives the same key.
    void stateKeys_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        const QString me = QStringLiteral("@me:x");
        QTest::newRow("free key") << "Cats" << "cats";
        QTest::newRow("own pack of that name is replaced") << "Mine" << "mine";
        QTest::newRow("another member's pack") << "Theirs" << "theirs_2";
        // The slug "mine_" is held by the user's own pack "Other", so "_2" is appended to it,
        // which gives the double underscore.
        QTest::newRow("own pack of another name") << "MINE!" << "mine__2";
        // The key falls back to "pack". That one is held by another member, whose equal name "!!!"
        // does not help, and "pack_2" by the user's pack "Else", so the count goes on to 3.
        QTest::newRow("no letters") << "!!!" << "pack_3";
        QTest::newRow("empty name") << "" << "pack_3";
    }

    void stateKeys()
    {
        QFETCH(QString, name);
        QFETCH(QString, key);
        // Each taken key maps to the user who published it and the pack's name; a key is reused
        // only when both match.
        const QHash<QString, PublishedImagePack> published{{"mine", {"@me:x", "Mine"}},     {"theirs", {"@them:x", "Theirs"}},
                                                           {"mine_", {"@me:x", "Other"}},   {"pack", {"@them:x", "!!!"}},
                                                           {"pack_2", {"@me:x", "Else"}}};
        QCOMPARE(imagePackStateKey(name, published, QStringLiteral("@me:x")), key);
    }

    // Emoji without a content address are left out, sizes only when known,
    // and a later shortcode replaces an earlier one; no shortcode rule or
    // MIME filter applies.
    void content()
    {
        const std::optional<QJsonObject> pack = roomImagePack(
            QStringLiteral("Cats"),
            {emoji(QStringLiteral("wave"), QStringLiteral("mxc://s/old"), 16, 16), emoji(QStringLiteral("purr"), std::nullopt),
             emoji(QStringLiteral("hiss"), QStringLiteral("https://s/x")), emoji(QStringLiteral("wave"), QStringLiteral("mxc://s/new"), 32),
             emoji(QStringLiteral("ünï"), QStringLiteral("mxc://s/u"), std::nullopt, std::nullopt, QStringLiteral("application/x-tgsticker"))});
        QVERIFY(pack);
        const QJsonObject images = pack->value(QLatin1String("images")).toObject();
        // Five emoji go in: "purr" has no address, "hiss" has one that is not mxc, and the two
        // "wave" entries share one key, so two remain.
        QCOMPARE(images.size(), 2);
        // The later "wave" has a width but no height. The missing "h" shows that the earlier
        // entry's 16 is not merged into it.
        QCOMPARE(images.value(QLatin1String("wave")).toObject(),
                 (QJsonObject{{"url", "mxc://s/new"}, {"info", QJsonObject{{"mimetype", "image/png"}, {"w", 32}}}}));
        QCOMPARE(images.value(QStringLiteral("ünï")).toObject(),
                 (QJsonObject{{"url", "mxc://s/u"}, {"info", QJsonObject{{"mimetype", "application/x-tgsticker"}}}}));
        QCOMPARE(pack->value(QLatin1String("pack")).toObject(),
                 (QJsonObject{{"display_name", "Cats"}, {"usage", QJsonArray{"emoticon", "sticker"}}}));
    }

    void nothingToPublish()
    {
        // With nothing to publish the result is nullopt, not an object with an empty image list.
        QCOMPARE(roomImagePack(QStringLiteral("Empty"), {}), std::nullopt);
        QCOMPARE(roomImagePack(QStringLiteral("Unsent"), {emoji(QStringLiteral("hop"), std::nullopt)}), std::nullopt);
    }
};

QTEST_MAIN(ImagePackTest)
#include "tst_image_pack.moc"
