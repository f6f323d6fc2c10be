#pragma once

#include "core/providers/provider_container.h"
#include "core/theme/theme_provider.h"
#include "database/database_provider.h"
#include "features/settings/data/settings_repository_impl.h"

#include <QObject>

namespace ostrel {

inline const Provider<SettingsRepositoryImpl> settingsRepositoryProvider{"settingsRepositoryProvider", [](Ref &ref) {
    return std::make_shared<SettingsRepositoryImpl>(ref.watch(ostrelDatabaseProvider)->settingsDao());
}};

// The live copy of the settings. It holds the defaults until the stored
// values are read (once per run); every setter changes the live value first,
// pushes theme settings into the theme values, then writes its one key.
class SettingsNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ostrel::AppSettingsModel value READ value NOTIFY changed)
    Q_PROPERTY(bool loaded READ isLoaded NOTIFY loadedChanged)

public:
    SettingsNotifier(ProviderContainer &container, QObject *parent = nullptr);

    const AppSettingsModel &value() const { return m_value; }
    bool isLoaded() const { return m_loaded; }

    // Completes once the stored settings have been read (or failed to be).
    QCoro::Task<> whenLoaded();

    QCoro::Task<> setThemeMode(ThemeMode value);
    QCoro::Task<> setSeedColor(QColor value);
    QCoro::Task<> setFontScale(double value);
    QCoro::Task<> setAccountMode(AccountMode value);
    QCoro::Task<> setViewMode(ViewMode value);
    QCoro::Task<> setAvatarShape(AvatarShape value);
    QCoro::Task<> setMessageLayout(MessageLayout value);
    QCoro::Task<> setMessageDensity(MessageDensity value);
    QCoro::Task<> setNotificationPreview(NotificationPreview value);
    QCoro::Task<> setHideEncryptedNotifications(bool value);
    QCoro::Task<> setEnableNotifications(bool value);
    QCoro::Task<> setShowRoomEvents(bool value);
    QCoro::Task<> setShowRedactedMessages(bool value);
    QCoro::Task<> setShowUnreadBadges(bool value);
    QCoro::Task<> setCheckForUpdates(bool value);

    // For the views: runs the setter of the stored key ("theme_mode",
    // "seed_color", "font_scale", "avatar_shape"...) with the value (an
    // enumeration's number, a colour, a scale or a switch). A write that
    // fails is logged and told through saveFailed; the live value stays.
    Q_INVOKABLE void change(const QString &key, const QVariant &value);

Q_SIGNALS:
    // Emitted after every change of the live value, with the value before it.
    void changed(const ostrel::AppSettingsModel &previous);
    void loadedChanged();
    void saveFailed(const QString &message);

private:
    QCoro::Task<> store(QString key, QCoro::Task<> write);
    QCoro::Task<> load();
    void replace(const AppSettingsModel &next);
    template<typename T>
    void assign(T AppSettingsModel::*field, T value);
    void pushTheme();
    SettingsRepositoryImpl &repository();

    ProviderContainer &m_container;
    AppSettingsModel m_value;
    bool m_loaded = false;
};

inline const Provider<SettingsNotifier> settingsProvider{"settingsProvider", [](Ref &ref) {
    return makeValue<SettingsNotifier>(ref.container());
}};

} // namespace ostrel
