/*
 * Supplies the seed colours and converts them to and from number text. parseInteger does the
 * checking, so fromHex only masks its result or falls back to the default.
 */
#include "core/theme/seed_colors.h"

#include <QRegularExpression>

#include <optional>

namespace ostrel {

namespace {

constexpr QRgb kDefaultSeed = 0xFF6750A4;

// The number's magnitude must fit 64 bits; a negative one wraps, as in
// two's complement.
std::optional<quint64> parseInteger(const QString &text)
{
    // Group 2 captures hex digits and group 3 decimal ones, which later selects the base. A
    // leading zero does not mean octal: "010" is 10.
    static const QRegularExpression pattern(QStringLiteral("^([+-]?)(?:0[xX]([0-9a-fA-F]+)|([0-9]+))$"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const bool hex = match.hasCaptured(2);
    bool ok = false;
    const quint64 magnitude = match.captured(hex ? 2 : 3).toULongLong(&ok, hex ? 16 : 10);
    if (!ok)
        return std::nullopt;
    // "-1" wraps to 64 set bits, whose low 32 bits fromHex reads as opaque white.
    return match.captured(1) == QLatin1String("-") ? 0 - magnitude : magnitude;
}

} // namespace

QList<QColor> SeedColors::palette()
{
    static const QList<QRgb> seeds{
        kDefaultSeed, 0xFF1976D2, 0xFF0097A7, 0xFF388E3C, 0xFF689F38, 0xFFF9A825, 0xFFFF8F00,
        0xFFE64A19, 0xFFD32F2F, 0xFFC2185B, 0xFF7B1FA2, 0xFF455A64, 0xFF5D4037, 0xFF212121,
    };
    QList<QColor> colors;
    colors.reserve(seeds.size());
    for (QRgb seed : seeds)
        colors.append(QColor::fromRgba(seed));
    return colors;
}

QColor SeedColors::defaultSeed()
{
    return QColor::fromRgba(kDefaultSeed);
}

QString SeedColors::toHex(const QColor &color)
{
    // The padding restores leading zeros that number() drops when alpha is below 0x10.
    // Upper-casing applies to the digits alone, so the prefix keeps its small x.
    return QStringLiteral("0x") + QString::number(color.rgba(), 16).rightJustified(8, QLatin1Char('0')).toUpper();
}

QColor SeedColors::fromHex(const QString &text)
{
    const std::optional<quint64> value = parseInteger(text);
    // Text without alpha digits, such as "0x6750A4", gives a fully transparent colour.
    return value ? QColor::fromRgba(QRgb(*value & 0xFFFFFFFFu)) : defaultSeed();
}

} // namespace ostrel
