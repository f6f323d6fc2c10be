/*
 * Checks how stored setting texts become typed values, how changes reach the live state and the
 * database, and how wallpaper settings and the update check use what was stored. The read rules
 * are tested on a plain key and value map, while the other stateful tests build a provider
 * container over an SQLite file in a temporary directory. Destroying one container and opening
 * another on the same path stands for a restart, so writes must be awaited before the first one
 * goes. Settings show their defaults until loading has finished.
 */
#include "database/database_test_support.h"
#include "database/database_provider.h"
#include "features/settings/presentation/providers/settings_provider.h"
#include "features/updates/presentation/providers/update_provider.h"
#include "core/utils/logger.h"

#include <QScopeGuard>
#include <QTest>

using namespace ostrel;
using ostrel::testing::await;

namespace {

// A container whose database is a real file in `directory`.
std::unique_ptr<ProviderContainer> containerOver(const QString &path)
{
    auto container = std::make_unique<ProviderContainer>();
    // The factory keeps its own copy of the path, since it can run after the caller's string is
    // gone.
    container->overrideWith(ostrelDatabaseProvider, [path](Ref &ref) {
        auto database = makeValue<OstrelDatabase>(path);
        // The callback holds a raw pointer, so it does not extend the life of the database and
        // needs it to exist still when disposal runs.
        ref.onDispose([database = database.get()] { database->close(); });
        return database;
    });
    return container;
}

// Returns the notifier only after the stored values have been read. Without the wait a test could
// see defaults in place of what the file holds.
std::shared_ptr<SettingsNotifier> loadedSettings(ProviderContainer &container)
{
    auto settings = container.read(settingsProvider);
    await(settings->whenLoaded());
    return settings;
}

} // namespace

class SettingsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_directory;
    QString path() const { return m_directory.filePath(QStringLiteral("ostrel_app.sqlite")); }

private Q_SLOTS:
    // Runs before each test and each data row, so none inherits stored settings from another.
    // Removing a file that does not exist merely returns false. Within one test the file stays,
    // which the restart tests need.
    void init() { QFile::remove(path()); }

    void readRules_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("stored");
        // The name of the model's property, which differs from the stored key: "theme_mode" is
        // read back as "themeMode".
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("expected");

        QTest::newRow("theme mode, exact") << "theme_mode" << "dark" << "themeMode" << QVariant::fromValue(ThemeMode::Dark);
        // Names match by exact case, so "Dark" is unknown and gives the default.
        QTest::newRow("theme mode, wrong case") << "theme_mode" << "Dark" << "themeMode" << QVariant::fromValue(ThemeMode::System);
        // "yes" is neither "true" nor "false", so each switch keeps its own default: off here, on
        // for the unread badges below.
        QTest::newRow("default-false bool, yes") << "show_room_events" << "yes" << "showRoomEvents" << QVariant(false);
        QTest::newRow("default-false bool, true") << "show_room_events" << "true" << "showRoomEvents" << QVariant(true);
        QTest::newRow("default-true bool, yes") << "show_unread_badges" << "yes" << "showUnreadBadges" << QVariant(true);
        QTest::newRow("default-true bool, false") << "show_unread_badges" << "false" << "showUnreadBadges" << QVariant(false);
        // The model keeps 2.5, and even 99.0, as stored. Limits are applied later by
        // fontScaleProvider.
        QTest::newRow("font scale, unclamped") << "font_scale" << "2.5" << "fontScale" << QVariant(2.5);
        QTest::newRow("font scale, unreadable") << "font_scale" << "big" << "fontScale" << QVariant(1.0);
        QTest::newRow("font scale, far above") << "font_scale" << "99.0" << "fontScale" << QVariant(99.0);
        // Not-a-number and infinity are refused like unreadable text and give 1.0, since no limit
        // could turn them into a meaningful scale.
        QTest::newRow("font scale, not a number") << "font_scale" << "nan" << "fontScale" << QVariant(1.0);
        QTest::newRow("font scale, infinite") << "font_scale" << "-inf" << "fontScale" << QVariant(1.0);
        QTest::newRow("seed, bad hex digits") << "seed_color" << "0xZZ" << "seedColor" << QVariant(QColor::fromRgba(0xFF6750A4));
        QTest::newRow("density, unknown name") << "message_density" << "cosy" << "messageDensity" << QVariant::fromValue(MessageDensity::Comfortable);
        QTest::newRow("preview, empty") << "notification_preview" << "" << "notificationPreview" << QVariant::fromValue(NotificationPreview::Full);
        QTest::newRow("seed, unreadable") << "seed_color" << "purple" << "seedColor" << QVariant(QColor::fromRgba(0xFF6750A4));
        // The digits are alpha, red, green and blue, so the leading FF means opaque.
        QTest::newRow("seed, stored") << "seed_color" << "0xFF0097A7" << "seedColor" << QVariant(QColor::fromRgba(0xFF0097A7));
        QTest::newRow("layout, irc") << "message_layout" << "irc" << "messageLayout" << QVariant::fromValue(MessageLayout::Irc);
        QTest::newRow("layout, unknown") << "message_layout" << "IRC" << "messageLayout" << QVariant::fromValue(MessageLayout::Modern);
        QTest::newRow("shape") << "avatar_shape" << "roundedSquare" << "avatarShape" << QVariant::fromValue(AvatarShape::RoundedSquare);
        QTest::newRow("preview") << "notification_preview" << "senderOnly" << "notificationPreview" << QVariant::fromValue(NotificationPreview::SenderOnly);
        QTest::newRow("account mode") << "account_mode" << "separate" << "accountMode" << QVariant::fromValue(AccountMode::Separate);
        QTest::newRow("view mode") << "view_mode" << "chats" << "viewMode" << QVariant::fromValue(ViewMode::Chats);
    }

    void readRules()
    {
        QFETCH(QString, key);
        QFETCH(QString, stored);
        QFETCH(QString, field);
        QFETCH(QVariant, expected);
        // Only one key is given, so the other fields take their defaults. No database is involved.
        const AppSettingsModel model = settingsFromStored({{key, stored}});
        // Finds the property by its name at run time. A misspelt field gives an invalid property
        // and an invalid value, so the comparison fails.
        const QMetaProperty property = AppSettingsModel::staticMetaObject.property(AppSettingsModel::staticMetaObject.indexOfProperty(qPrintable(field)));
        QVariant actual = property.readOnGadget(&model);
        // An enum property can come back as a plain integer. Converting it to the expected enum
        // type lets the two variants be compared as the same type.
        if (expected.metaType().flags() & QMetaType::IsEnumeration)
            actual.convert(expected.metaType());
        QCOMPARE(actual, expected);
    }

    void anEmptyTableGivesTheDefaults()
    {
        const AppSettingsModel model = settingsFromStored({});
        QCOMPARE(model.themeMode, ThemeMode::System);
        QCOMPARE(model.seedColor.rgba(), 0xFF6750A4u);
        QCOMPARE(model.fontScale, 1.0);
        QVERIFY(model.checkForUpdates && model.showUnreadBadges && !model.showRoomEvents);
        QVERIFY(!model.wallpaperPath);
    }

    void decimalsAreWrittenShortestWithAPoint_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        // A whole number keeps its ".0", although "1" would be shorter.
        QTest::newRow("whole") << 1.0 << "1.0";
        QTest::newRow("tenths") << 0.3 << "0.3";
        QTest::newRow("hundredths") << 1.15 << "1.15";
        // Writing applies no limit: the text must hold what the user chose, not the scale shown.
        QTest::newRow("above the clamp") << 1.6 << "1.6";
    }

    void decimalsAreWrittenShortestWithAPoint()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(settings_text::fromDouble(value), text);
    }

    void settersChangeTheLiveStateThenTheStoredKey()
    {
        auto container = containerOver(path());
        auto settings = loadedSettings(*container);

        auto themeWrite = settings->setThemeMode(ThemeMode::Dark);
        // Applied before the write has completed.
        QCOMPARE(container->read(themeModeProvider)->value(), ThemeMode::Dark);
        await(std::move(themeWrite));

        // Back to back, neither awaited: both survive.
        auto scale = settings->setFontScale(1.6);
        auto badges = settings->setShowUnreadBadges(false);
        await(std::move(scale));
        await(std::move(badges));
        QCOMPARE(settings->value().fontScale, 1.6);
        QVERIFY(!settings->value().showUnreadBadges);
        // The setting stays 1.6 while the provider hands out 1.4, its upper limit.
        QCOMPARE(container->read(fontScaleProvider)->value(), 1.4);

        // Drops the container, and with it the database connection, before the file is queried
        // from outside.
        container.reset();
        // The stored text is the unlimited 1.6, so the limit affects reading through the provider
        // and never reaches the table.
        QCOMPARE(ostrel::testing::queryColumn(path(), QStringLiteral("SELECT value FROM app_settings WHERE key = 'font_scale'")), QStringList{"1.6"});
        QCOMPARE(ostrel::testing::queryColumn(path(), QStringLiteral("SELECT value FROM app_settings WHERE key = 'show_unread_badges'")), QStringList{"false"});
    }

    void settingsSurviveARestart()
    {
        {
            auto container = containerOver(path());
            auto settings = loadedSettings(*container);
            // Each write is awaited because the container is destroyed at the end of this block,
            // before the second one opens the same file.
            await(settings->setSeedColor(QColor::fromRgba(0xFFC2185B)));
            await(settings->setViewMode(ViewMode::Chats));
            await(settings->setFontScale(0.5));
        }
        auto container = containerOver(path());
        // Reads the provider directly and not through loadedSettings, which would wait and hide
        // the defaults checked next.
        auto settings = container->read(settingsProvider);
        QCOMPARE(settings->value().viewMode, ViewMode::Spaces); // defaults until read
        await(settings->whenLoaded());
        QCOMPARE(settings->value().viewMode, ViewMode::Chats);
        QCOMPARE(settings->value().seedColor.rgba(), 0xFFC2185Bu);
        QCOMPARE(container->read(seedColorProvider)->value().rgba(), 0xFFC2185Bu);
        // The stored 0.5 is raised to 0.8, the lower limit.
        QCOMPARE(container->read(fontScaleProvider)->value(), 0.8);
    }

    void wallpaperScopes()
    {
        auto container = containerOver(path());
        auto &repository = *container->read(settingsRepositoryProvider);
        // Deleting a scope that was never stored must complete without an error.
        await(repository.deleteWallpaperConfig(QStringLiteral("room:!nothing:x")));
        QVERIFY(!await(repository.getWallpaperConfig(QStringLiteral("global"))));

        // Writes only the path, past the repository, so opacity and blur have no stored value. The
        // repository must still return a configuration and fill in 0.3 and 0.0.
        await(container->read(ostrelDatabaseProvider)->settingsDao().setSetting(QStringLiteral("wallpaper_path:global"), QStringLiteral("/w.png")));
        const auto partial = await(repository.getWallpaperConfig(QStringLiteral("global")));
        QVERIFY(partial);
        QCOMPARE(partial->opacity, 0.3);
        QCOMPARE(partial->blur, 0.0);

        await(repository.saveWallpaperConfig(QStringLiteral("space:3"), {QStringLiteral("/s.jpg"), 0.5, 4.0}));
        const auto stored = await(repository.getWallpaperConfig(QStringLiteral("space:3")));
        QCOMPARE(stored->path, QStringLiteral("/s.jpg"));
        QCOMPARE(stored->blur, 4.0);
        await(repository.deleteWallpaperConfig(QStringLiteral("space:3")));
        QVERIFY(!await(repository.getWallpaperConfig(QStringLiteral("space:3"))));
    }

    void theUpdateCheckHonoursTheStoredChoice()
    {
        {
            auto container = containerOver(path());
            await(loadedSettings(*container)->setCheckForUpdates(false));
        }
        QStringList log;
        setupLogging([&log](const QString &line) { log << line; });
        // Locals are destroyed in reverse order: the container first, then this guard, then the
        // list. The logger therefore stops using the reference to the list before the list is
        // gone, also when a check returns early.
        const auto restoreLogging = qScopeGuard([] { setupLogging(); });
        auto container = containerOver(path());
        // The settings are deliberately not awaited here. Update checks are on by default, so the
        // check itself has to wait for the stored false; deciding on the defaults would miss it.
        await(container->read(updateProvider)->checkForUpdate());
        QCOMPARE(log.filter(QStringLiteral("UpdateProvider: Update check disabled in settings")).size(), 1);
        QCOMPARE(container->read(updateProvider)->status(), UpdateStatus::Idle);
    }
};

QTEST_GUILESS_MAIN(SettingsTest)
#include "tst_settings.moc"
