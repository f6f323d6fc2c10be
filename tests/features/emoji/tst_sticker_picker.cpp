// The sticker and emoji picker's state over a real database: the pack
// filter and the selection it keeps in range, the selected pack's emoji as
// they change, and the delayed shortcode search.

#include "database/database_provider.h"
#include "features/emoji/presentation/providers/sticker_picker_state.h"

#include "../accounts/account_test_support.h"
#include "database/database_test_support.h"
#include "features/chat/chat_test_support.h"
#include "features/telegram/data/telegram_chat_backend.h"

#include <QAbstractItemModelTester>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace ostrel;
using namespace ostrel::testing;

// Runs the picker's state object on a fresh database for each test. Tests write packs and emoji
// through the DAO, call showPicker() to build the picker and wait for its first load, then change
// the query, selection or reaction room and read its three models: packs, the selected pack's
// emoji and search results. Filtering by pack name takes effect within the call and is checked
// directly, while database changes and shortcode hits arrive later and are polled.
class StickerPickerTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_directory;
    // Members are destroyed in reverse order, so the container, which the picker is built on, has
    // to be declared before the picker, and the picker before the testers of its models.
    std::unique_ptr<ProviderContainer> m_container;
    std::unique_ptr<StickerPickerState> m_picker;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> m_testers;

    // Looked up on each call, because init() replaces the container for every test.
    EmojiDao &dao() { return m_container->read(ostrelDatabaseProvider)->emojiDao(); }

    qint64 addPack(const QString &name, int sortOrder, const QString &source = QStringLiteral("local"))
    {
        return await(dao().insertPack({.name = name, .source = source, .sortOrder = sortOrder}));
    }

    // An empty path becomes "<shortcode>.png" in the temporary directory, but no file is written
    // there. Tests that need a picture on disk pass a path from savePicture().
    void addEmoji(qint64 pack, const QString &shortcode, const QString &usage, const QString &path = {},
                  std::optional<qint64> telegramId = std::nullopt)
    {
        await(dao().insertEmoji({.packId = pack, .shortcode = shortcode,
                                 .localPath = path.isEmpty() ? m_directory.filePath(shortcode + QStringLiteral(".png")) : path,
                                 .mimeType = QStringLiteral("image/png"), .usage = usage, .telegramCustomEmojiId = telegramId}));
    }

    QString savePicture(const QString &name)
    {
        QImage picture(16, 16, QImage::Format_ARGB32);
        picture.fill(Qt::green);
        const QString path = m_directory.filePath(name);
        // QVERIFY returns without a value and cannot be used in a function that returns a string,
        // so a failed write ends the run here.
        if (!picture.save(path))
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // A picker shown now, with its models under test.
    void showPicker()
    {
        m_picker = std::make_unique<StickerPickerState>(*m_container);
        // The casts give the braced list a single element type, without which the loop does not
        // compile. The testers are attached before the wait below, so they also check the models'
        // first filling.
        for (QAbstractItemModel *model : {m_picker->packs(), static_cast<QAbstractItemModel *>(m_picker->packEmojis()),
                                          static_cast<QAbstractItemModel *>(m_picker->searchResults())})
            m_testers.push_back(std::make_unique<QAbstractItemModelTester>(model, QAbstractItemModelTester::FailureReportingMode::QtTest));
        // Tests read the pack list right after this call without polling, which relies on the
        // first load being over.
        QTRY_COMPARE_WITH_TIMEOUT(m_picker->status(), StickerPickerStatus::Ready, 20000);
    }

    // Keeps the model's order; tests that do not care about order sort the result.
    QStringList shownShortcodes(CustomEmojiListModel *model)
    {
        QStringList shortcodes;
        for (const CustomEmoji &emoji : model->emojis())
            shortcodes << emoji.shortcode;
        return shortcodes;
    }

private Q_SLOTS:
    void init()
    {
        // The counter outlives each test, and init() also runs for each data row, so
        // "app1.sqlite", "app2.sqlite" and so on are never reused and no packs leak from one run
        // to the next.
        static int run = 0;
        m_container = containerOver(m_directory.filePath(QStringLiteral("app%1.sqlite").arg(++run)));
    }

    void cleanup()
    {
        // The testers go before the models they watch, and the picker before the container it
        // refers to.
        m_testers.clear();
        m_picker.reset();
        m_container.reset();
    }

    void noPacksAtAll()
    {
        showPicker();
        QCOMPARE(m_picker->packCount(), 0);
        QCOMPARE(m_picker->packs()->rowCount(), 0);
        // Index 0 is selected although there is no row for it, so the name has to come back empty.
        QCOMPARE(m_picker->selectedPackName(), QString());
    }

    // A Telegram set that two accounts both have is imported for each, and
    // shows as one tab; packs of one source without an id stay apart.
    void aSetOfTwoAccountsIsOneTab()
    {
        for (const QString &account : {QStringLiteral("tg_1"), QStringLiteral("tg_2")}) {
            await(dao().insertPack({.name = QStringLiteral("Cats"), .source = QStringLiteral("telegram"), .sourceId = QStringLiteral("cats_by_bot"),
                                    .accountId = account, .sortOrder = 1}));
        }
        await(dao().insertPack({.name = QStringLiteral("Cats"), .source = QStringLiteral("telegram_emoji"), .sourceId = QStringLiteral("cats_by_bot"),
                                .accountId = QStringLiteral("tg_2"), .sortOrder = 2}));
        addPack(QStringLiteral("Mine"), 3);
        addPack(QStringLiteral("Mine"), 4);
        showPicker();
        QStringList tabs;
        for (int row = 0; row < m_picker->packs()->rowCount(); ++row)
            tabs << m_picker->packs()->index(row, 0).data(EmojiPackListModel::SourceRole).toString();
        // Five stored packs give four tabs. The two "telegram" rows share source and source id and
        // merge; the "telegram_emoji" row has the same id under another source and stays; the two
        // local rows have equal names but no id and stay too.
        QCOMPARE(tabs, QStringList({"telegram", "telegram_emoji", "local", "local"}));
        QCOMPARE(m_picker->packCount(), 4);
    }

    // The filter follows each keystroke, whatever the case; the selection
    // stays on its position or moves to the last pack left.
    void filtersPacksByName()
    {
        const QStringList names{QStringLiteral("Cats"), QStringLiteral("Dogs"), QStringLiteral("Birds"), QStringLiteral("Fish"),
                                QStringLiteral("Big CAT memes")};
        for (int order = 0; order < names.size(); ++order)
            addPack(names.at(order), order);
        showPicker();
        QCOMPARE(m_picker->packCount(), 5);
        m_picker->setSelectedIndex(4);
        QCOMPARE(m_picker->selectedIndex(), 4);

        // "Cats" and "Big CAT memes" remain, so the old selection 4 is out of range and moves to
        // the last position, 1. The checks follow without a wait because the filter is applied in
        // the call itself.
        m_picker->setQuery(QStringLiteral("cAt"));
        QCOMPARE(m_picker->packs()->rowCount(), 2);
        QCOMPARE(m_picker->selectedIndex(), 1);
        QCOMPARE(m_picker->selectedPackName(), QStringLiteral("Big CAT memes"));

        m_picker->setQuery(QStringLiteral("no such pack"));
        QCOMPARE(m_picker->packs()->rowCount(), 0);
        // With no pack left the index falls back to 0, not to -1.
        QCOMPARE(m_picker->selectedIndex(), 0);
        QCOMPARE(m_picker->selectedPackName(), QString());

        m_picker->setQuery(QString());
        QCOMPARE(m_picker->packs()->rowCount(), 5);
        QCOMPARE(m_picker->packCount(), 5);
    }

    // The selected pack's emoji, live; sticker packs take five columns, and
    // a missing file shows no picture.
    void showsTheSelectedPack()
    {
        const QString wave = savePicture(QStringLiteral("wave.png"));
        const qint64 smileys = addPack(QStringLiteral("Smileys"), 0);
        const qint64 stickers = addPack(QStringLiteral("Stickers"), 1);
        const qint64 empty = addPack(QStringLiteral("Importing"), 2);
        Q_UNUSED(empty);
        addEmoji(smileys, QStringLiteral("grin"), QStringLiteral("emoticon"), QStringLiteral("/nonexistent/grin.png"));
        addEmoji(smileys, QStringLiteral("wink"), QStringLiteral("both"), wave);
        addEmoji(stickers, QStringLiteral("wave"), QStringLiteral("sticker"), wave);
        showPicker();

        CustomEmojiListModel *grid = m_picker->packEmojis();
        QTRY_COMPARE_WITH_TIMEOUT(shownShortcodes(grid), QStringList({QStringLiteral("grin"), QStringLiteral("wink")}), 20000);
        // "both" does not count as a sticker here: "wink" has that usage and the grid still
        // reports none. Only an emoji whose usage is "sticker", added below, changes the answer.
        QVERIFY(!grid->hasStickers());
        // The stored path of "grin" names a file that does not exist, so the model gives an empty
        // path instead.
        QCOMPARE(grid->index(0).data(CustomEmojiListModel::PathRole).toString(), QString());
        QCOMPARE(grid->index(1).data(CustomEmojiListModel::PathRole).toString(), wave);
        QCOMPARE(grid->index(1).data(CustomEmojiListModel::EmojiRole).value<CustomEmoji>().usage, QStringLiteral("both"));

        // Goes into the pack on show; the grid has to pick up the new row without being selected
        // again.
        addEmoji(smileys, QStringLiteral("tiny_wave"), QStringLiteral("sticker"), wave);
        QTRY_COMPARE_WITH_TIMEOUT(grid->rowCount(), 3, 20000);
        QVERIFY(grid->hasStickers());

        m_picker->setSelectedIndex(2);
        // A pack without emoji also becomes Ready, which tells it apart from one that is still
        // loading.
        QTRY_COMPARE_WITH_TIMEOUT(m_picker->packStatus(), StickerPickerStatus::Ready, 20000);
        QCOMPARE(m_picker->selectedPackName(), QStringLiteral("Importing"));
        QCOMPARE(grid->rowCount(), 0);

        // A pack added while the picker is open gets its tab.
        addPack(QStringLiteral("New"), 3);
        QTRY_COMPARE_WITH_TIMEOUT(m_picker->packCount(), 4, 20000);
    }

    // A tab's picture is looked up when first asked for and is loading until
    // then; a pack without a first image on disk has none, and is asked
    // again once the packs change.
    void findsPackPictures()
    {
        const QString cover = savePicture(QStringLiteral("cover.png"));
        const qint64 pictured = addPack(QStringLiteral("Pictured"), 0);
        const qint64 empty = addPack(QStringLiteral("Empty"), 1);
        const qint64 gone = addPack(QStringLiteral("Gone"), 2);
        addEmoji(pictured, QStringLiteral("cover"), QStringLiteral("sticker"), cover);
        addEmoji(gone, QStringLiteral("lost"), QStringLiteral("sticker"), QStringLiteral("/nonexistent/lost.png"));
        showPicker();

        QAbstractItemModel *packs = m_picker->packs();
        const auto loading = [&](int row) { return packs->index(row, 0).data(EmojiPackListModel::ThumbnailLoadingRole).toBool(); };
        const auto thumbnail = [&](int row) { return packs->index(row, 0).data(EmojiPackListModel::ThumbnailRole).toString(); };
        // Rows 1 and 2 have to finish loading although they yield nothing, one for having no emoji
        // and the other for a file that is missing. Otherwise their tabs would show as loading for
        // ever.
        QTRY_VERIFY_WITH_TIMEOUT(!loading(0) && !loading(1) && !loading(2), 20000);
        // The tab's picture is a file URL, unlike the emoji grid's PathRole, which holds the plain
        // path.
        QCOMPARE(thumbnail(0), QUrl::fromLocalFile(cover).toString());
        QCOMPARE(thumbnail(1), QString());
        QCOMPARE(thumbnail(2), QString());

        // The emoji is stored before the new pack on purpose: the change to the pack list is what
        // triggers the second lookup, and by then the picture has to be there.
        addEmoji(empty, QStringLiteral("late"), QStringLiteral("sticker"), cover);
        addPack(QStringLiteral("Later"), 3);
        QTRY_COMPARE_WITH_TIMEOUT(thumbnail(1), QUrl::fromLocalFile(cover).toString(), 20000);
    }

    // Hits of a substring over every pack and usage come after a pause;
    // emptying the field drops them at once.
    void searchesShortcodes()
    {
        const qint64 first = addPack(QStringLiteral("First"), 0);
        const qint64 second = addPack(QStringLiteral("Second"), 1);
        addEmoji(first, QStringLiteral("party_cat"), QStringLiteral("emoticon"));
        addEmoji(second, QStringLiteral("big_party"), QStringLiteral("sticker"));
        addEmoji(second, QStringLiteral("sad"), QStringLiteral("both"));
        showPicker();

        CustomEmojiListModel *results = m_picker->searchResults();
        m_picker->setQuery(QStringLiteral("PARTY"));
        // The same query also filters the tabs, at once; neither "First" nor "Second" contains
        // "party".
        QCOMPARE(m_picker->packs()->rowCount(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(results->rowCount(), 2, 20000);
        // One hit is enough: "big_party" is a sticker while "party_cat" is not.
        QVERIFY(results->hasStickers());
        QStringList hits = shownShortcodes(results);
        hits.sort();
        QCOMPARE(hits, QStringList({QStringLiteral("big_party"), QStringLiteral("party_cat")}));

        m_picker->setQuery(QStringLiteral("sa"));
        QTRY_COMPARE_WITH_TIMEOUT(shownShortcodes(results), QStringList({QStringLiteral("sad")}), 20000);
        // The new hits replace the old ones, and "sad" has usage "both", which again does not
        // count as a sticker.
        QVERIFY(!results->hasStickers());

        m_picker->setQuery(QString());
        // Checked without a wait, since clearing the query must not go through the search delay.
        QCOMPARE(results->rowCount(), 0);
    }

    // Picking a reaction, only the packs and emoji that the chat's backend
    // can react with are offered: in a Telegram chat Telegram's own custom
    // emoji, in a Session chat none; anywhere else every pack.
    void offersOnlyWhatCanBeAReaction_data()
    {
        QTest::addColumn<QString>("reactionRoom");
        QTest::addColumn<QStringList>("packs");
        QTest::addColumn<QStringList>("firstPackEmoji");
        QTest::addColumn<QStringList>("hits");
        // An empty room id means that no reaction is being picked. The hits then come from each of
        // the three packs, and only "purr" is missing because it lacks "blob_".
        QTest::newRow("not a reaction") << QString() << QStringList({"Cats", "Blobs", "Memes"}) << QStringList({"blob_cat", "purr"})
                                        << QStringList({"blob_cat", "blob_dog", "blob_meme", "blob_old"});
        // "Memes" is out because its source is a sticker set, and "blob_old" because it carries no
        // Telegram id, although its pack is offered.
        QTest::newRow("Telegram chat") << "telegram" << QStringList({"Blobs"}) << QStringList({"blob_dog"}) << QStringList({"blob_dog"});
        // Nothing to search either: no pack is offered.
        QTest::newRow("Session chat") << "session" << QStringList() << QStringList() << QStringList();
    }

    void offersOnlyWhatCanBeAReaction()
    {
        QFETCH(QString, reactionRoom);
        QFETCH(QStringList, packs);
        QFETCH(QStringList, firstPackEmoji);
        QFETCH(QStringList, hits);
        const qint64 cats = addPack(QStringLiteral("Cats"), 0);
        const qint64 blobs = addPack(QStringLiteral("Blobs"), 1, QStringLiteral("telegram_emoji"));
        const qint64 memes = addPack(QStringLiteral("Memes"), 2, QStringLiteral("telegram"));
        addEmoji(cats, QStringLiteral("blob_cat"), QStringLiteral("emoticon"));
        addEmoji(cats, QStringLiteral("purr"), QStringLiteral("emoticon"));
        // Imported before Telegram's ids were kept.
        addEmoji(blobs, QStringLiteral("blob_old"), QStringLiteral("emoticon"));
        addEmoji(blobs, QStringLiteral("blob_dog"), QStringLiteral("emoticon"), {}, 5368324170671202286);
        addEmoji(memes, QStringLiteral("blob_meme"), QStringLiteral("sticker"));
        std::shared_ptr<ChatBackend> telegram = std::make_shared<TelegramChatBackend>(nullptr);
        std::shared_ptr<ChatBackend> session = std::make_shared<RecordingBackend>(sessionCapabilities);
        // Every room id other than "telegram" gets the Session backend, an empty one included. The
        // first row therefore passes only if an empty id lifts the restriction without regard to
        // that backend.
        m_container->overrideWith(chatBackendProvider, [telegram, session](Ref &, const QString &roomId) {
            return roomId == QLatin1String("telegram") ? telegram : session;
        });
        showPicker();
        // Set after the first load, so this also checks that an already filled pack list is
        // narrowed within the call.
        m_picker->setReactionRoomId(reactionRoom);

        QCOMPARE(m_picker->packCount(), int(packs.size()));
        QStringList shownPacks;
        for (int row = 0; row < m_picker->packs()->rowCount(); ++row)
            shownPacks << m_picker->packs()->index(row, 0).data(EmojiPackListModel::NameRole).toString();
        QCOMPARE(shownPacks, packs);
        // With no pack offered there is no selected pack whose load could be awaited.
        if (!packs.isEmpty())
            QTRY_COMPARE_WITH_TIMEOUT(m_picker->packStatus(), StickerPickerStatus::Ready, 20000);
        QStringList emoji = shownShortcodes(m_picker->packEmojis());
        emoji.sort();
        QCOMPARE(emoji, firstPackEmoji);

        // An empty result list would match at once, before the search delay is over, and so would
        // prove nothing.
        if (hits.isEmpty())
            return;
        m_picker->setQuery(QStringLiteral("blob_"));
        // A lambda, so that each retry reads the model again; the hits are sorted because their
        // order is not under test.
        const auto found = [this] {
            QStringList shortcodes = shownShortcodes(m_picker->searchResults());
            shortcodes.sort();
            return shortcodes;
        };
        QTRY_COMPARE_WITH_TIMEOUT(found(), hits, 20000);
    }
};

QTEST_MAIN(StickerPickerTest)
#include "tst_sticker_picker.moc"
