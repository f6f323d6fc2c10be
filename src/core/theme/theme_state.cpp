#include "core/theme/theme_state.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

namespace ostrel {

ThemeState::ThemeState(ThemeModeNotifier *mode, SeedColorNotifier *seed, FontScaleNotifier *fontScale, QObject *parent)
    : QObject(parent)
    , m_mode(mode)
    , m_seed(seed)
    , m_fontScale(fontScale)
    , m_target(resolve())
    , m_shown(m_target.colors)
{
    show(m_shown);
    m_animation.setDuration(animationMilliseconds);
    m_animation.setStartValue(0.0);
    m_animation.setEndValue(1.0);
    connect(&m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &progress) {
        show(ColorScheme::lerp(m_from, m_target.colors, progress.toDouble()));
    });
    connect(mode, &ThemeModeNotifier::valueChanged, this, &ThemeState::retarget);
    connect(seed, &SeedColorNotifier::valueChanged, this, &ThemeState::retarget);
    connect(fontScale, &FontScaleNotifier::valueChanged, this, &ThemeState::fontScaleChanged);
    if (qGuiApp)
        qGuiApp->installEventFilter(this);
}

bool ThemeState::platformPrefersDark()
{
    if (!qGuiApp)
        return false;
    const QPalette palette = QGuiApplication::palette();
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

bool ThemeState::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == qGuiApp && event->type() == QEvent::ApplicationPaletteChange)
        retarget();
    return QObject::eventFilter(watched, event);
}

AppTheme ThemeState::resolve() const
{
    const QColor seed = m_seed ? m_seed->value() : QColor::fromRgba(0xFF6750A4);
    const ThemeMode mode = m_mode ? m_mode->value() : ThemeMode::System;
    const bool dark = mode == ThemeMode::Dark || (mode == ThemeMode::System && platformPrefersDark());
    return dark ? AppTheme::dark(seed) : AppTheme::light(seed);
}

void ThemeState::retarget()
{
    const AppTheme next = resolve();
    if (next.colors == m_target.colors && next.isDark == m_target.isDark)
        return;
    const bool darkChanging = next.isDark != m_target.isDark;
    m_animation.stop();
    m_from = m_shown;
    m_target = next;
    if (darkChanging)
        Q_EMIT darkChanged();
    m_animation.start();
}

void ThemeState::show(const ColorScheme &scheme)
{
    m_shown = scheme;
    for (const auto &role : ColorScheme::roles())
        m_colors.insert(QString::fromLatin1(role.name), scheme.*(role.member));
}

} // namespace ostrel
