#pragma once

#include "core/providers/provider_container.h"
#include "core/theme/app_theme.h"
#include "core/theme/theme_provider.h"

#include <QPointer>
#include <QQmlPropertyMap>
#include <QVariantAnimation>

namespace ostrel {

// The theme as views draw it: the scheme of the current seed colour and
// brightness, and the font scale. A change of seed or brightness blends every
// colour from the old scheme to the new one over 200 ms.
class ThemeState : public QObject
{
    Q_OBJECT
    // Every colour role by name (primary, onPrimary, surfaceContainerHigh...).
    Q_PROPERTY(QQmlPropertyMap *colors READ colors CONSTANT)
    Q_PROPERTY(bool dark READ isDark NOTIFY darkChanged)
    Q_PROPERTY(double fontScale READ fontScale NOTIFY fontScaleChanged)

public:
    static constexpr int animationMilliseconds = 200;

    ThemeState(ThemeModeNotifier *mode, SeedColorNotifier *seed, FontScaleNotifier *fontScale, QObject *parent = nullptr);

    QQmlPropertyMap *colors() { return &m_colors; }
    bool isDark() const { return m_target.isDark; }
    double fontScale() const { return m_fontScale ? m_fontScale->value() : 1.0; }
    const AppTheme &target() const { return m_target; }

    // Whether the desktop currently prefers dark colours.
    static bool platformPrefersDark();

Q_SIGNALS:
    void darkChanged();
    void fontScaleChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    AppTheme resolve() const;
    void retarget();
    void show(const ColorScheme &scheme);

    QPointer<ThemeModeNotifier> m_mode;
    QPointer<SeedColorNotifier> m_seed;
    QPointer<FontScaleNotifier> m_fontScale;
    QQmlPropertyMap m_colors;
    AppTheme m_target;
    ColorScheme m_shown;
    ColorScheme m_from;
    QVariantAnimation m_animation;
};

inline const Provider<ThemeState> themeStateProvider{"themeStateProvider", [](Ref &ref) {
    return makeValue<ThemeState>(ref.watch(themeModeProvider).get(), ref.watch(seedColorProvider).get(), ref.watch(fontScaleProvider).get());
}};

} // namespace ostrel
