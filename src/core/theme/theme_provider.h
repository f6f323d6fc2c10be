#pragma once

#include "core/providers/provider_container.h"
#include "core/theme/theme_mode.h"

#include <QColor>
#include <QObject>

namespace ostrel {

// The three live theme values that the root view watches. None of them
// persists anything: the settings state pushes the stored values in.

class ThemeModeNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ostrel::ThemeMode value READ value WRITE setValue NOTIFY valueChanged)

public:
    using QObject::QObject;
    ThemeMode value() const { return m_value; }
    void setValue(ThemeMode value);

Q_SIGNALS:
    void valueChanged();

private:
    ThemeMode m_value = ThemeMode::System;
};

class SeedColorNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QColor value READ value WRITE setValue NOTIFY valueChanged)

public:
    using QObject::QObject;
    QColor value() const { return m_value; }
    void setValue(const QColor &value);

Q_SIGNALS:
    void valueChanged();

private:
    QColor m_value = QColor::fromRgba(0xFF6750A4);
};

class FontScaleNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double value READ value NOTIFY valueChanged)

public:
    static constexpr double minimum = 0.8;
    static constexpr double maximum = 1.4;

    using QObject::QObject;
    double value() const { return m_value; }
    // Clamped to [0.8, 1.4].
    Q_INVOKABLE void setFontScale(double value);

Q_SIGNALS:
    void valueChanged();

private:
    double m_value = 1.0;
};

inline const Provider<ThemeModeNotifier> themeModeProvider{"themeModeProvider", [](Ref &) { return makeValue<ThemeModeNotifier>(); }};
inline const Provider<SeedColorNotifier> seedColorProvider{"seedColorProvider", [](Ref &) { return makeValue<SeedColorNotifier>(); }};
inline const Provider<FontScaleNotifier> fontScaleProvider{"fontScaleProvider", [](Ref &) { return makeValue<FontScaleNotifier>(); }};

} // namespace ostrel
