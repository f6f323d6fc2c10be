// The space rail's rules (labels, swirl colours, reordering, the drop rule),
// the emoji picker's list, and the rail's edits on a real spaces store.

#include "database/database_test_support.h"
#include "features/accounts/account_test_support.h"
#include "features/rooms/presentation/providers/room_list_provider.h"
#include "features/settings/presentation/providers/settings_provider.h"
#include "features/spaces/domain/emoji_catalog.h"
#include "features/spaces/domain/space_rail_rules.h"
#include "features/spaces/presentation/models/emoji_picker_model.h"
#include "features/spaces/presentation/models/space_rail_model.h"
#include "features/spaces/presentation/providers/space_actions.h"
#include "features/spaces/presentation/providers/spaces_providers.h"

#include <QAbstractItemModelTester>
#include <QImage>
#include <QJsonArray>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// Builds a Manual space named "M" that holds the given rooms and is not stored yet. Tests look it
// up by that name, and its id comes from insertSpace.
SpaceModel manual(QStringList roomIds)
{
    return {.name = QStringLiteral("M"), .filterType = SpaceFilterType::Manual,
            .filterParams = QJsonObject{{QStringLiteral("roomIds"), QJsonArray::fromStringList(roomIds)}}};
}

} // namespace

// Each test function and each data row gets its own directory, database, container and actions
// from init(), so no stored space carries over. Edits made through m_actions reach the store later
// than the call returns, so the tests poll the store or wait for a signal before they check a
// result.
class SpaceRailTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ProviderContainer> m_container;
    // Built on *m_container, so it has to go before the container does; cleanup() and the member
    // order both ensure that.
    std::unique_ptr<SpaceActions> m_actions;

    // The reference comes out of the container and must not be kept past cleanup().
    SpacesRepositoryImpl &repository() { return *m_container->read(spacesRepositoryProvider); }
    // Only a path: SpaceActions gets it as the place for its picture copies, and nothing here
    // creates the folder.
    QString pictures() const { return m_dir->filePath(QStringLiteral("pictures")); }

    // The stored spaces by name, in order.
    QStringList storedNames()
    {
        QStringList names;
        for (const SpaceModel &space : await(repository().getAllSpaces()))
            names << space.name;
        return names;
    }

    // Reads the store anew on each call, which lets the polling macros see a change arrive. With
    // duplicate names the first in store order wins. Callers that use -> on the result rely on the
    // name being there.
    std::optional<SpaceModel> stored(const QString &name)
    {
        for (const SpaceModel &space : await(repository().getAllSpaces())) {
            if (space.name == name)
                return space;
        }
        return std::nullopt;
    }

    // Waits until the active spaces (what the rail shows) hold `count`.
    bool waitForActive(qsizetype count)
    {
        // qWaitFor runs the event loop between checks, so store changes can reach the provider
        // meanwhile. The count must match exactly; after 20 seconds the result is false.
        return QTest::qWaitFor([&] { return m_container->read(activeSpacesProvider)->size() == count; }, 20000);
    }

    qint64 idOf(const QString &name)
    {
        const std::optional<SpaceModel> space = stored(name);
        // 0 stands for a name that is not stored.
        return space ? space->id : 0;
    }

private Q_SLOTS:
    void init()
    {
        // Replacing the pointer deletes the directory of the previous test, whose container
        // cleanup() has already dropped.
        m_dir = std::make_unique<QTemporaryDir>();
        m_container = containerOver(m_dir->filePath(QStringLiteral("ostrel_app.sqlite")));
        // Puts one fixed room in place of a real account's list. Its 1200 unread messages are
        // enough to push the badge in dropsReordersAndDeletes() past its limit of 999.
        m_container->overrideWith(roomListProvider, [](Ref &) {
            return makeValue<RoomListNotifier>(QList<OstrelRoomSummary>{
                {.roomId = "!a", .displayName = "a", .unreadCount = 1200, .protocol = "matrix"}});
        });
        m_actions = std::make_unique<SpaceActions>(*m_container, pictures());
    }

    void cleanup()
    {
        // The settings' first read (the account mode) would otherwise
        // finish after its repository is gone.
        (void)QTest::qWaitFor([this] { return m_container->read(settingsProvider)->isLoaded(); }, 20000);
        m_actions.reset();
        m_container.reset();
    }

    // Up to four characters are shown whole, a longer single word gives its first three, and
    // several words give the initials of at most four of them, all in upper case.
    void abbreviations_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("label");
        QTest::newRow("short name whole") << "Work" << "WORK";
        QTest::newRow("one long word") << "Projects" << "PRO";
        QTest::newRow("initials of the first four words") << "Family and close friends" << "FACF";
        QTest::newRow("two words") << "Open Source" << "OS";
        QTest::newRow("five words") << "a b c d e" << "ABCD";
        QTest::newRow("empty") << "" << "?";
        // Each double-struck letter takes two UTF-16 units, so the name has five characters but
        // nine units. Three characters are kept; cutting after three units would split the second
        // letter.
        QTest::newRow("characters, not UTF-16 units") << QString::fromUtf8("𝔸𝔹𝔻𝔼x") << QString::fromUtf8("𝔸𝔹𝔻");
        // The padded name does not pass as a short one: the result is the three letters of a long
        // word, not "HOME".
        QTest::newRow("surrounding whitespace") << "  Home  " << "HOM";
    }

    void abbreviations()
    {
        QFETCH(QString, name);
        QFETCH(QString, label);
        QCOMPARE(spaceAbbreviation(name), label);
    }

    // `to` is a gap between rows, counted before the row is taken out, so three rows have gaps 0
    // to 3. Moving 0 to 3 removes id 1, leaving {2, 3}; the gap then shifts up by one to 2, which
    // gives {2, 3, 1}.
    void reorderArithmetic_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QList<qint64>>("expected");
        QTest::newRow("first below the last") << 0 << 3 << QList<qint64>{2, 3, 1};
        QTest::newRow("last to the top") << 2 << 0 << QList<qint64>{3, 1, 2};
        QTest::newRow("onto its own place") << 1 << 1 << QList<qint64>{1, 2, 3};
        // Gap 2 is the lower edge of row 1, and gap 1 in the row above is its upper edge, so both
        // leave the order alone.
        QTest::newRow("just below itself") << 1 << 2 << QList<qint64>{1, 2, 3};
        // A `from` beyond the last row returns the ids unchanged.
        QTest::newRow("out of range") << 5 << 0 << QList<qint64>{1, 2, 3};
    }

    void reorderArithmetic()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QList<qint64>, expected);
        const std::vector<qint64> ids = reorderedSpaceIds({1, 2, 3}, from, to);
        QCOMPARE(QList<qint64>(ids.begin(), ids.end()), expected);
    }

    void dropRule_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("roomId");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("manual, new room") << int(SpaceFilterType::Manual) << "!new" << true;
        QTest::newRow("manual, room already in it") << int(SpaceFilterType::Manual) << "!in" << false;
        QTest::newRow("all chats") << int(SpaceFilterType::All) << "!new" << false;
        QTest::newRow("Matrix space") << int(SpaceFilterType::MatrixSpace) << "!new" << false;
    }

    void dropRule()
    {
        QFETCH(int, type);
        QFETCH(QString, roomId);
        QFETCH(bool, accepted);
        // The other types keep this room list too, and "!new" is not in it, so their refusal can
        // only come from the type.
        SpaceModel space = manual({"!in"});
        space.filterType = SpaceFilterType(type);
        QCOMPARE(acceptsRoomDrop(space, roomId), accepted);
    }

    // The base hue is the id times 137.508; one id and brightness always
    // give one picture, another id or brightness another.
    void swirlColoursById()
    {
        const std::array<QColor, 3> one = swirlColours(1, false);
        // Compared in tenths of a degree, as QColor rounds the components it stores: 137.508
        // becomes 1375 on both sides.
        QCOMPARE(qRound(one[0].hslHueF() * 360 * 10), qRound(137.508 * 10));
        QCOMPARE(qRound(one[0].hslSaturationF() * 100), 60);
        QCOMPARE(qRound(one[0].lightnessF() * 100), 40);
        QCOMPARE(qRound(swirlColours(1, true)[0].lightnessF() * 100), 30);
        // Hues wrap round the circle: 3 * 137.508 is 412.524, less 360 leaves 52.524, compared as
        // 525.
        QCOMPARE(qRound(swirlColours(3, false)[0].hslHueF() * 3600), qRound(std::fmod(3 * 137.508, 360) * 10));
        QCOMPARE(swirlColours(7, false), swirlColours(7, false));
        QVERIFY(swirlColours(7, false) != swirlColours(8, false));

        auto paint = [](qint64 id, bool dark) {
            // A new QImage has uninitialised pixels, so two paintings of one id can be relied on
            // to match only if paintSwirl covers the whole 44 by 44 area.
            QImage image(44, 44, QImage::Format_ARGB32);
            QPainter painter(&image);
            paintSwirl(painter, 44, 44, id, dark);
            return image;
        };
        QCOMPARE(paint(7, false), paint(7, false));
        QVERIFY(paint(7, false) != paint(8, false));
        QCOMPARE(paint(7, true).pixelColor(0, 0), QColor(0x0D, 0x0D, 0x1A));
    }

    void emojiListFromUnicodeTestFile()
    {
        const QString text = QString::fromUtf8("# group: Smileys & Emotion\n"
                                               "# subgroup: face-smiling\n"
                                               "1F600 ; fully-qualified # 😀 E1.0 grinning face\n"
                                               "263A ; unqualified # ☺ E0.6 smiling face\n"
                                               "# group: Component\n"
                                               "1F3FB ; component # 🏻 E1.0 light skin tone\n"
                                               "# group: Animals & Nature\n"
                                               "1F436 ; fully-qualified # 🐶 E0.6 dog face\n");
        const QList<EmojiCategory> catalog = parseEmojiTest(text);
        // Only fully-qualified entries are kept. The Component group is left with none and drops
        // out, so three groups give two categories, and the unqualified smiling face is missing
        // from the first.
        QCOMPARE(catalog.size(), 2);
        QCOMPARE(catalog[0].name, QStringLiteral("Smileys & Emotion"));
        QCOMPARE(catalog[0].emojis.size(), 1);
        QCOMPARE(catalog[0].emojis[0].emoji, QString::fromUtf8("😀"));
        // The version mark "E1.0" before the name is not part of it.
        QCOMPARE(catalog[0].emojis[0].name, QStringLiteral("grinning face"));

        EmojiPickerModel model(catalog);
        // Checks the model's signals and indexes during the changes below and reports a broken
        // model contract as a test failure.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setCategory(1);
        QCOMPARE(model.rowCount(), 1);
        // A search ignores case and looks past the chosen category: with category 1 still set, it
        // finds both "grinning face" and "dog face".
        model.setSearch(QStringLiteral("FACE"));
        QCOMPARE(model.rowCount(), 2);
        QVERIFY(!installedEmojiCatalog().isEmpty());
    }

    void createsOnlyCompleteSpaces()
    {
        // Refusals come back at once as false: a name of spaces only, and then type 5 without the
        // Matrix room it needs. Type 4 is Manual, as the stored space below confirms.
        QVERIFY(!m_actions->createSpace(QStringLiteral("   "), 4, {}, {}));
        QVERIFY(!m_actions->createSpace(QStringLiteral("Work"), 5, {}, {}));
        QSignalSpy created(m_actions.get(), &SpaceActions::spaceCreated);
        QVERIFY(m_actions->createSpace(QStringLiteral("  Work "), 4, QString::fromUtf8("💼"), {}));
        // True from createSpace means only that the request was accepted; the store is read after
        // the signal. wait() counts signals emitted after it starts, so spaceCreated has to come
        // from the event loop, not from inside createSpace.
        QVERIFY(created.wait(20000));
        const std::optional<SpaceModel> work = stored(QStringLiteral("Work"));
        QVERIFY(work);
        QCOMPARE(work->filterType, SpaceFilterType::Manual);
        QCOMPARE(work->icon, QStringLiteral("folder"));
        QCOMPARE(work->emoji, QString::fromUtf8("💼"));
        QVERIFY(!work->isDefault);

        QVERIFY(m_actions->createSpace(QStringLiteral("Team"), 5, {}, QStringLiteral("!space:example.org")));
        QVERIFY(created.wait(20000));
        QCOMPARE(stored(QStringLiteral("Team"))->matrixSpaceRoomId(), QStringLiteral("!space:example.org"));
        QCOMPARE(storedNames(), (QStringList{"Work", "Team"}));
        // Nothing is selected by creating.
        QVERIFY(!m_container->read(selectedSpaceIdProvider)->selectedId());
    }

    void editsNameEmojiAndPicture()
    {
        const qint64 id = await(repository().insertSpace(manual({})));
        QVERIFY(waitForActive(1));
        m_actions->rename(id, QStringLiteral("  Home "));
        QTRY_VERIFY_WITH_TIMEOUT(stored(QStringLiteral("Home")), 20000);
        // The blank name must be ignored. The lookups of "Home" below check this, since they would
        // find nothing if it had been stored.
        m_actions->rename(id, QStringLiteral("   "));
        m_actions->setEmoji(id, QString::fromUtf8("🏠"));
        // The whole expression is evaluated again at each try, so every try reads the store
        // afresh.
        QTRY_COMPARE_WITH_TIMEOUT(stored(QStringLiteral("Home"))->emoji, std::optional<QString>(QString::fromUtf8("🏠")), 20000);
        m_actions->removeEmoji(id);
        QTRY_VERIFY_WITH_TIMEOUT(!stored(QStringLiteral("Home"))->emoji, 20000);

        // The picture is a copy in the picture folder, deleted with it.
        const QString original = m_dir->filePath(QStringLiteral("photo.png"));
        QImage(8, 8, QImage::Format_RGB32).save(original);
        m_actions->setPicture(id, QUrl::fromLocalFile(original));
        QTRY_VERIFY_WITH_TIMEOUT(stored(QStringLiteral("Home"))->avatarPath, 20000);
        const QString copy = *stored(QStringLiteral("Home"))->avatarPath;
        QVERIFY(copy.startsWith(pictures()));
        QVERIFY(QFile::exists(copy));
        m_actions->removePicture(id);
        // Waits for the file alone and then checks the path without waiting, so the path must be
        // cleared from the store before the copy is deleted.
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(copy), 20000);
        QVERIFY(!stored(QStringLiteral("Home"))->avatarPath);
        QVERIFY(QFile::exists(original));

        // A picture outside the folder is forgotten, never deleted.
        await(repository().modifySpace(id, [&](const SpaceModel &current) {
            // The callback gets the stored space and returns its replacement. This bypasses
            // setPicture, which would have made a copy inside the folder.
            return std::optional<SpaceModel>(current.copyWith({.avatarPath = original}));
        }));
        m_actions->removePicture(id);
        QTRY_VERIFY_WITH_TIMEOUT(!stored(QStringLiteral("Home"))->avatarPath, 20000);
        QVERIFY(QFile::exists(original));
    }

    void dropsReordersAndDeletes()
    {
        await(repository().seedDefaultSpaces());
        const qint64 work = await(repository().insertSpace(manual({})));
        // Three seeded spaces and "M" make four.
        QVERIFY(waitForActive(4));

        QVERIFY(!m_actions->acceptsRoom(idOf(QStringLiteral("All Chats")), QStringLiteral("!a")));
        // A refused drop returns an empty message and an accepted one the text to show. That text
        // comes back before the room is stored, hence the polling that follows.
        QCOMPARE(m_actions->dropRoom(idOf(QStringLiteral("All Chats")), QStringLiteral("!a")), QString());
        QCOMPARE(m_actions->dropRoom(work, QStringLiteral("!a")), QStringLiteral("Added to \"M\""));
        QTRY_COMPARE_WITH_TIMEOUT(stored(QStringLiteral("M"))->manualRoomIds(), QStringList{"!a"}, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_actions->acceptsRoom(work, QStringLiteral("!a")), 20000);

        // The rail's rows follow the store: its order, its unread badges.
        SpaceRailModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The model gets a bare pointer to the rail's source. It is local to this test, so it is
        // gone before cleanup() resets the container.
        model.setSource(m_container->read(spaceRailProvider).get());
        QCOMPARE(model.index(0).data(SpaceRailModel::LabelRole).toString(), QStringLiteral("AC"));
        QCOMPARE(model.index(0).data(SpaceRailModel::BadgeTextRole).toString(), QStringLiteral("999+"));
        // Nothing has been selected yet, so the first space counts as the selected one.
        QVERIFY(model.index(0).data(SpaceRailModel::SelectedRole).toBool());

        // Gap 4 lies below the last of the four rows: "All Chats" leaves row 0 and ends up in row
        // 3.
        m_actions->reorder(0, 4);
        QTRY_COMPARE_WITH_TIMEOUT(storedNames(), (QStringList{"Unread", "DMs", "M", "All Chats"}), 20000);

        m_actions->select(work);
        QCOMPARE(m_container->read(selectedSpaceIdProvider)->selectedId(), work);
        QSignalSpy deleted(m_actions.get(), &SpaceActions::spaceDeleted);
        m_actions->deleteSpace(work);
        // By the time this signal comes, the space must be out of the store and the selection
        // cleared, as both are checked without further waiting.
        QVERIFY(deleted.wait(20000));
        QCOMPARE(storedNames(), (QStringList{"Unread", "DMs", "All Chats"}));
        // The first active space is in effect again.
        QVERIFY(!m_container->read(selectedSpaceIdProvider)->selectedId());
        // "Unread" is first since the reorder above. value_or gives an empty name while no space
        // is in effect, so polling can go on.
        QTRY_COMPARE_WITH_TIMEOUT(m_container->read(selectedSpaceProvider)->value_or(SpaceModel{}).name, QStringLiteral("Unread"), 20000);
    }

    // "Remove from sidebar" keeps the Matrix space from being imported
    // again; the space goes either way.
    void removesAMatrixSpaceFromTheSidebar()
    {
        SpaceModel team{.name = QStringLiteral("Team"), .filterType = SpaceFilterType::MatrixSpace,
                        .filterParams = QJsonObject{{QStringLiteral("matrixSpaceId"), QStringLiteral("!team:example.org")}}};
        const qint64 id = await(repository().insertSpace(team));
        QVERIFY(waitForActive(1));
        QSignalSpy deleted(m_actions.get(), &SpaceActions::spaceDeleted);
        m_actions->removeFromSidebar(id);
        QVERIFY(deleted.wait(20000));
        // The dismissal must be stored before spaceDeleted is emitted, because it is read here
        // without polling.
        QCOMPARE(await(repository().getDismissedMatrixSpaces()), QStringList{"!team:example.org"});
        QVERIFY(storedNames().isEmpty());
    }
};

// Supplies main() and the application object whose event loop the waits depend on. The moc include
// has to follow the class, since a Q_OBJECT class declared in a .cpp file needs its generated code
// in the same file.
QTEST_MAIN(SpaceRailTest)
#include "tst_space_rail.moc"
