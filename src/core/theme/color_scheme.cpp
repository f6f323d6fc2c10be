/*
 * Turns a seed colour into a full set of role colours. One table pairs each role with a palette
 * and two tones; derive builds the palettes from the seed and fills the roles row by row, so light
 * and dark differ only in the tone column read. The role list used for blending is taken from the
 * same table, so a colour member without a row there would stay an invalid QColor in derived and
 * blended schemes alike.
 */
#include "core/theme/color_scheme.h"

#include "core/theme/hct.h"
#include "core/theme/scheme_palettes.h"

#include <algorithm>
#include <array>

namespace ostrel {

namespace {

// One row of the table. The palette is a pointer to member, not a palette, so the rows can be
// compile-time constants that are applied later to the palettes of whichever seed is in use.
struct RoleSource
{
    ColorScheme::Role role;
    TonalPalette SchemePalettes::*palette;
    double lightTone;
    double darkTone;
};

// Makes the role's text name and its member pointer from the same token, so the two cannot drift
// apart. The row (onPrimary, primary, 100, 20) becomes {"onPrimary", &ColorScheme::onPrimary},
// &SchemePalettes::primary, 100, 20.
#define OSTREL_ROLE(name, palette, lightTone, darkTone) \
    RoleSource{{#name, &ColorScheme::name}, &SchemePalettes::palette, lightTone, darkTone}

// The palette and tone of each Material 3 role in light and dark schemes.
// The published rules move a role's tone when it misses the contrast ratio it
// needs against the colour it is drawn on (or keep two paired roles 10 tones
// apart, out of the 50-59 band). At standard contrast these tones meet every
// such constraint, and as the constraints only involve tones they do so
// whatever the seed: the rules never move them, so they are used as they are.
constexpr std::array kRoleSources{
    OSTREL_ROLE(primary, primary, 40, 80),
    OSTREL_ROLE(onPrimary, primary, 100, 20),
    OSTREL_ROLE(primaryContainer, primary, 90, 30),
    OSTREL_ROLE(onPrimaryContainer, primary, 10, 90),
    OSTREL_ROLE(secondary, secondary, 40, 80),
    OSTREL_ROLE(onSecondary, secondary, 100, 20),
    OSTREL_ROLE(secondaryContainer, secondary, 90, 30),
    OSTREL_ROLE(onSecondaryContainer, secondary, 10, 90),
    OSTREL_ROLE(tertiary, tertiary, 40, 80),
    OSTREL_ROLE(onTertiary, tertiary, 100, 20),
    OSTREL_ROLE(tertiaryContainer, tertiary, 90, 30),
    OSTREL_ROLE(onTertiaryContainer, tertiary, 10, 90),
    OSTREL_ROLE(error, error, 40, 80),
    OSTREL_ROLE(onError, error, 100, 20),
    OSTREL_ROLE(errorContainer, error, 90, 30),
    OSTREL_ROLE(onErrorContainer, error, 10, 90),
    OSTREL_ROLE(surface, neutral, 98, 6),
    OSTREL_ROLE(onSurface, neutral, 10, 90),
    OSTREL_ROLE(surfaceVariant, neutralVariant, 90, 30),
    OSTREL_ROLE(onSurfaceVariant, neutralVariant, 30, 80),
    OSTREL_ROLE(surfaceDim, neutral, 87, 6),
    OSTREL_ROLE(surfaceBright, neutral, 98, 24),
    OSTREL_ROLE(surfaceContainerLowest, neutral, 100, 4),
    OSTREL_ROLE(surfaceContainerLow, neutral, 96, 10),
    OSTREL_ROLE(surfaceContainer, neutral, 94, 12),
    OSTREL_ROLE(surfaceContainerHigh, neutral, 92, 17),
    OSTREL_ROLE(surfaceContainerHighest, neutral, 90, 22),
    OSTREL_ROLE(outline, neutralVariant, 50, 60),
    OSTREL_ROLE(outlineVariant, neutralVariant, 80, 30),
    OSTREL_ROLE(shadow, neutral, 0, 0),
    OSTREL_ROLE(scrim, neutral, 0, 0),
    OSTREL_ROLE(inverseSurface, neutral, 20, 90),
    OSTREL_ROLE(onInverseSurface, neutral, 95, 20),
    OSTREL_ROLE(inversePrimary, primary, 80, 40),
    OSTREL_ROLE(surfaceTint, primary, 40, 80),
    OSTREL_ROLE(background, neutral, 98, 6),
    OSTREL_ROLE(onBackground, neutral, 10, 90),
    OSTREL_ROLE(primaryFixed, primary, 90, 90),
    OSTREL_ROLE(primaryFixedDim, primary, 80, 80),
    OSTREL_ROLE(onPrimaryFixed, primary, 10, 10),
    OSTREL_ROLE(onPrimaryFixedVariant, primary, 30, 30),
    OSTREL_ROLE(secondaryFixed, secondary, 90, 90),
    OSTREL_ROLE(secondaryFixedDim, secondary, 80, 80),
    OSTREL_ROLE(onSecondaryFixed, secondary, 10, 10),
    OSTREL_ROLE(onSecondaryFixedVariant, secondary, 30, 30),
    OSTREL_ROLE(tertiaryFixed, tertiary, 90, 90),
    OSTREL_ROLE(tertiaryFixedDim, tertiary, 80, 80),
    OSTREL_ROLE(onTertiaryFixed, tertiary, 10, 10),
    OSTREL_ROLE(onTertiaryFixedVariant, tertiary, 30, 30),
};

#undef OSTREL_ROLE

// Copies the role column out of the table at compile time, keeping its order. roles() needs the
// entries side by side in an array of their own to hand them out as a span.
constexpr auto kRoles = [] {
    std::array<ColorScheme::Role, kRoleSources.size()> roles{};
    std::ranges::transform(kRoleSources, roles.begin(), &RoleSource::role);
    return roles;
}();

QColor lerpColor(const QColor &a, const QColor &b, float t)
{
    // Blends in floating point, alpha included: from 0.2 to 0.6 at t = 0.25 gives 0.3. It does not
    // limit t itself; the caller does.
    const auto channel = [t](float from, float to) { return from + (to - from) * t; };
    return QColor::fromRgbF(channel(a.redF(), b.redF()), channel(a.greenF(), b.greenF()),
                            channel(a.blueF(), b.blueF()), channel(a.alphaF(), b.alphaF()));
}

ColorScheme derive(const QColor &seed, bool dark)
{
    // Only the hue of the seed reaches the palettes, so two seeds that differ just in alpha, or in
    // chroma and tone at an equal hue, give the same scheme.
    const SchemePalettes palettes = SchemePalettes::tonalSpot(Hct::fromArgb(seed.rgba()));
    ColorScheme scheme;
    for (const RoleSource &source : kRoleSources) {
        const TonalPalette &palette = palettes.*source.palette;
        // Both member pointers are resolved here: for onPrimary this writes tone 20 of the primary
        // palette in a dark scheme and tone 100 in a light one.
        scheme.*source.role.member = QColor::fromRgba(palette.tone(dark ? source.darkTone : source.lightTone));
    }
    return scheme;
}

} // namespace

std::span<const ColorScheme::Role> ColorScheme::roles()
{
    // The span views a constant with static storage, so it stays valid for the whole run.
    return kRoles;
}

ColorScheme ColorScheme::lerp(const ColorScheme &a, const ColorScheme &b, double t)
{
    // Without the clamp, a t outside the range would push channels past the two end colours.
    const float amount = float(std::clamp(t, 0.0, 1.0));
    ColorScheme result;
    for (const Role &role : kRoles)
        result.*role.member = lerpColor(a.*role.member, b.*role.member, amount);
    return result;
}

ColorScheme AppColorScheme::light(QColor seed)
{
    return derive(seed, false);
}

ColorScheme AppColorScheme::dark(QColor seed)
{
    return derive(seed, true);
}

} // namespace ostrel
