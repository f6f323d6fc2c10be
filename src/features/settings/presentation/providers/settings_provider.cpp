/*
 * Holds the live settings model and passes its changes on to the theme values and the stored rows.
 * Construction starts the load, which swaps in the stored model, pushes the theme values and then
 * announces the end of loading, whether or not it succeeded. A setter changes the model and
 * returns the task of its write; change picks the setter by stored key and gives that task to
 * store, which turns a failure into a log line and a signal.
 */
#include "features/settings/presentation/providers/settings_provider.h"

#include "core/providers/async_value.h"
#include "core/utils/logger.h"
#include "core/utils/signal_wait.h"

#include <QPointer>

#include <functional>
#include <map>

namespace ostrel {

namespace {

// Lives at namespace scope, so store can still log a failed write after the notifier is gone.
const Logger logger(QStringLiteral("SettingsNotifier"));

} // namespace

SettingsNotifier::SettingsNotifier(ProviderContainer &container, QObject *parent)
    : QObject(parent)
    , m_container(container)
{
    // The coroutine runs on without its task being kept. It starts at once, so whatever it does
    // before first suspending happens inside this constructor, before anyone can connect to the
    // signals.
    load();
}

QCoro::Task<> SettingsNotifier::load()
{
    QPointer<SettingsNotifier> self(this);
    std::optional<AppSettingsModel> stored;
    try {
        stored = co_await repository().getSettings();
    } catch (...) {
        // A failed load keeps the defaults; nothing reports it.
    }
    // The notifier may have been destroyed while the read was pending, so no member is touched
    // before this check.
    if (!self)
        co_return;
    if (stored) {
        replace(*stored);
        pushTheme();
    }
    // Set before the signal, so that a handler asking isLoaded gets true. A failed load comes here
    // too; otherwise whenLoaded would wait for ever.
    m_loaded = true;
    Q_EMIT loadedChanged();
}

QCoro::Task<> SettingsNotifier::whenLoaded()
{
    // loadedChanged is emitted once, by the load the constructor starts, so waiting for it after
    // that would never end; the flag covers late callers.
    if (!m_loaded)
        co_await signalEmitted(this, &SettingsNotifier::loadedChanged);
}

SettingsRepositoryImpl &SettingsNotifier::repository()
{
    // Read anew for each call, so a repository rebuilt by the container is picked up.
    return *m_container.read(settingsRepositoryProvider);
}

void SettingsNotifier::replace(const AppSettingsModel &next)
{
    // Copied first, as the signal carries the old model; by the time it is emitted, value()
    // already gives the new one. It is emitted even when the two are equal.
    const AppSettingsModel previous = m_value;
    m_value = next;
    Q_EMIT changed(previous);
}

void SettingsNotifier::pushTheme()
{
    m_container.read(themeModeProvider)->setValue(m_value.themeMode);
    m_container.read(seedColorProvider)->setValue(m_value.seedColor);
    m_container.read(fontScaleProvider)->setFontScale(m_value.fontScale);
}

// Each setter: the live value first (watchers see it at once), then the theme
// value where there is one, then the stored key. The write is issued before
// the returned task first suspends, so writes keep the order of the calls.
template<typename T>
void SettingsNotifier::assign(T AppSettingsModel::*field, T value)
{
    // T is deduced from both arguments, so the field and the value must have exactly the same
    // type. The other fields are carried over from the live model.
    AppSettingsModel next = m_value;
    next.*field = std::move(value);
    replace(next);
}

// Not a coroutine: it runs to its end when called, and the task it returns is that of the write. A
// failure reaches whoever awaits that task and does not undo the live value.
QCoro::Task<> SettingsNotifier::setThemeMode(ThemeMode value)
{
    assign(&AppSettingsModel::themeMode, value);
    m_container.read(themeModeProvider)->setValue(value);
    return repository().saveThemeMode(value);
}

QCoro::Task<> SettingsNotifier::setSeedColor(QColor value)
{
    assign(&AppSettingsModel::seedColor, value);
    m_container.read(seedColorProvider)->setValue(value);
    return repository().saveSeedColor(value);
}

QCoro::Task<> SettingsNotifier::setFontScale(double value)
{
    assign(&AppSettingsModel::fontScale, value);
    m_container.read(fontScaleProvider)->setFontScale(value);
    return repository().saveFontScale(value);
}

QCoro::Task<> SettingsNotifier::setAccountMode(AccountMode value)
{
    assign(&AppSettingsModel::accountMode, value);
    return repository().saveAccountMode(value);
}

QCoro::Task<> SettingsNotifier::setViewMode(ViewMode value)
{
    assign(&AppSettingsModel::viewMode, value);
    return repository().saveViewMode(value);
}

QCoro::Task<> SettingsNotifier::setAvatarShape(AvatarShape value)
{
    assign(&AppSettingsModel::avatarShape, value);
    return repository().saveAvatarShape(value);
}

QCoro::Task<> SettingsNotifier::setMessageLayout(MessageLayout value)
{
    assign(&AppSettingsModel::messageLayout, value);
    return repository().saveMessageLayout(value);
}

QCoro::Task<> SettingsNotifier::setMessageDensity(MessageDensity value)
{
    assign(&AppSettingsModel::messageDensity, value);
    return repository().saveMessageDensity(value);
}

QCoro::Task<> SettingsNotifier::setNotificationPreview(NotificationPreview value)
{
    assign(&AppSettingsModel::notificationPreview, value);
    return repository().saveNotificationPreview(value);
}

QCoro::Task<> SettingsNotifier::setHideEncryptedNotifications(bool value)
{
    assign(&AppSettingsModel::hideEncryptedNotifications, value);
    return repository().saveHideEncryptedNotifications(value);
}

QCoro::Task<> SettingsNotifier::setEnableNotifications(bool value)
{
    assign(&AppSettingsModel::enableNotifications, value);
    // The key must be the one settingsKeys lists and settingsFromStored reads, or the switch would
    // be back at its default after the next load. The same holds for the switches below.
    return repository().saveBoolSetting(QStringLiteral("enable_notifications"), value);
}

QCoro::Task<> SettingsNotifier::setShowRoomEvents(bool value)
{
    assign(&AppSettingsModel::showRoomEvents, value);
    return repository().saveBoolSetting(QStringLiteral("show_room_events"), value);
}

QCoro::Task<> SettingsNotifier::setShowRedactedMessages(bool value)
{
    assign(&AppSettingsModel::showRedactedMessages, value);
    return repository().saveBoolSetting(QStringLiteral("show_redacted_messages"), value);
}

QCoro::Task<> SettingsNotifier::setShowUnreadBadges(bool value)
{
    assign(&AppSettingsModel::showUnreadBadges, value);
    return repository().saveBoolSetting(QStringLiteral("show_unread_badges"), value);
}

QCoro::Task<> SettingsNotifier::setCheckForUpdates(bool value)
{
    assign(&AppSettingsModel::checkForUpdates, value);
    return repository().saveBoolSetting(QStringLiteral("check_for_updates"), value);
}

void SettingsNotifier::change(const QString &key, const QVariant &value)
{
    using Setter = std::function<QCoro::Task<>(SettingsNotifier &, const QVariant &)>;
    // Built on the first call and shared by all notifiers, so each entry takes the notifier as an
    // argument. Enumerations arrive as numbers: "avatar_shape" with 1 becomes
    // AvatarShape::RoundedSquare and is stored as "roundedSquare". Reordering an enumeration thus
    // alters what a number means here, but not what stored rows mean.
    static const std::map<QString, Setter> setters{
        {QStringLiteral("theme_mode"), [](auto &self, const QVariant &v) { return self.setThemeMode(ThemeMode(v.toInt())); }},
        {QStringLiteral("seed_color"), [](auto &self, const QVariant &v) { return self.setSeedColor(v.value<QColor>()); }},
        {QStringLiteral("font_scale"), [](auto &self, const QVariant &v) { return self.setFontScale(v.toDouble()); }},
        {QStringLiteral("account_mode"), [](auto &self, const QVariant &v) { return self.setAccountMode(AccountMode(v.toInt())); }},
        {QStringLiteral("view_mode"), [](auto &self, const QVariant &v) { return self.setViewMode(ViewMode(v.toInt())); }},
        {QStringLiteral("avatar_shape"), [](auto &self, const QVariant &v) { return self.setAvatarShape(AvatarShape(v.toInt())); }},
        {QStringLiteral("message_layout"), [](auto &self, const QVariant &v) { return self.setMessageLayout(MessageLayout(v.toInt())); }},
        {QStringLiteral("message_density"), [](auto &self, const QVariant &v) { return self.setMessageDensity(MessageDensity(v.toInt())); }},
        {QStringLiteral("notification_preview"),
         [](auto &self, const QVariant &v) { return self.setNotificationPreview(NotificationPreview(v.toInt())); }},
        {QStringLiteral("hide_encrypted_notifications"), [](auto &self, const QVariant &v) { return self.setHideEncryptedNotifications(v.toBool()); }},
        {QStringLiteral("enable_notifications"), [](auto &self, const QVariant &v) { return self.setEnableNotifications(v.toBool()); }},
        {QStringLiteral("show_room_events"), [](auto &self, const QVariant &v) { return self.setShowRoomEvents(v.toBool()); }},
        {QStringLiteral("show_redacted_messages"), [](auto &self, const QVariant &v) { return self.setShowRedactedMessages(v.toBool()); }},
        {QStringLiteral("show_unread_badges"), [](auto &self, const QVariant &v) { return self.setShowUnreadBadges(v.toBool()); }},
        {QStringLiteral("check_for_updates"), [](auto &self, const QVariant &v) { return self.setCheckForUpdates(v.toBool()); }},
    };
    const auto setter = setters.find(key);
    if (setter == setters.end()) {
        logger.warning(QStringLiteral("No setting is stored under ") + key);
        return;
    }
    // The setter runs while the arguments are evaluated, so the live value has changed before
    // store begins.
    store(key, setter->second(*this, value));
}

// Owns the key and the task by value, so both last until the write ends, although change returns
// without waiting for it.
QCoro::Task<> SettingsNotifier::store(QString key, QCoro::Task<> write)
{
    QPointer<SettingsNotifier> self(this);
    try {
        co_await std::move(write);
    } catch (...) {
        const QString error = describeException(std::current_exception());
        logger.warning(QStringLiteral("Failed to store ") + key, error);
        if (self)
            Q_EMIT saveFailed(QStringLiteral("Could not save the setting: ") + error);
    }
}

} // namespace ostrel
