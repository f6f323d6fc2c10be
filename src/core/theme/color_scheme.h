#pragma once

#include <QColor>

#include <span>

namespace ostrel {

// Every colour role of the interface, for one seed colour and brightness.
struct ColorScheme
{
    QColor primary;
    QColor onPrimary;
    QColor primaryContainer;
    QColor onPrimaryContainer;
    QColor secondary;
    QColor onSecondary;
    QColor secondaryContainer;
    QColor onSecondaryContainer;
    QColor tertiary;
    QColor onTertiary;
    QColor tertiaryContainer;
    QColor onTertiaryContainer;
    QColor error;
    QColor onError;
    QColor errorContainer;
    QColor onErrorContainer;
    QColor surface;
    QColor onSurface;
    QColor surfaceVariant;
    QColor onSurfaceVariant;
    QColor surfaceDim;
    QColor surfaceBright;
    QColor surfaceContainerLowest;
    QColor surfaceContainerLow;
    QColor surfaceContainer;
    QColor surfaceContainerHigh;
    QColor surfaceContainerHighest;
    QColor outline;
    QColor outlineVariant;
    QColor shadow;
    QColor scrim;
    QColor inverseSurface;
    QColor onInverseSurface;
    QColor inversePrimary;
    QColor surfaceTint;
    QColor background;
    QColor onBackground;
    QColor primaryFixed;
    QColor primaryFixedDim;
    QColor onPrimaryFixed;
    QColor onPrimaryFixedVariant;
    QColor secondaryFixed;
    QColor secondaryFixedDim;
    QColor onSecondaryFixed;
    QColor onSecondaryFixedVariant;
    QColor tertiaryFixed;
    QColor tertiaryFixedDim;
    QColor onTertiaryFixed;
    QColor onTertiaryFixedVariant;

    struct Role
    {
        const char *name; // as the member is named
        QColor ColorScheme::*member;
    };

    // Every role above, in declaration order.
    static std::span<const Role> roles();

    // Each channel of every role moved linearly from `a` (t = 0) to `b`
    // (t = 1); t is clamped to that range.
    static ColorScheme lerp(const ColorScheme &a, const ColorScheme &b, double t);

    bool operator==(const ColorScheme &) const = default;
};

// The program's colour schemes, derived from one seed colour by the Material 3
// "tonal spot" rules at standard contrast.
class AppColorScheme
{
public:
    static ColorScheme light(QColor seed);
    static ColorScheme dark(QColor seed);
};

} // namespace ostrel
