/*
 * Holds the rules of the space rail: the short label, the order after a drag, which rooms may be
 * dropped, and the generated swirl picture. The swirl is derived entirely from the space id, the
 * brightness and the canvas size, so nothing about it has to be stored. Its colours and strokes
 * come from one seeded random sequence, in which the order of draws decides the result.
 * swirlColours() and paintSwirl() both start that sequence afresh and take the colours first, so
 * they agree on them.
 */
#include "features/spaces/domain/space_rail_rules.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRegularExpression>

#include <cmath>
#include <numbers>
#include <random>

namespace ostrel {
namespace {

// Uniform doubles in [0, 1), the same sequence for one seed.
class SwirlRandom
{
public:
    explicit SwirlRandom(qint64 seed) : m_engine(static_cast<std::uint64_t>(seed)) {}

    double next() { return std::generate_canonical<double, 53>(m_engine); }

private:
    std::mt19937_64 m_engine;
};

double wrapHue(double hue)
{
    // fmod keeps the sign of its input: -30 stays -30 and becomes 330 below, while 400 becomes 40.
    const double wrapped = std::fmod(hue, 360.0);
    return wrapped < 0 ? wrapped + 360.0 : wrapped;
}

QColor hsl(double hue, double saturation, double lightness)
{
    return QColor::fromHslF(float(wrapHue(hue) / 360.0), float(saturation), float(lightness));
}

// The colours take the first two draws of `random`.
std::array<QColor, 3> coloursFrom(SwirlRandom &random, qint64 spaceId, bool dark)
{
    // Id 1 gives hue 137.508; id 3 gives 412.524, which wraps to 52.524.
    const double hue = wrapHue(double(spaceId) * 137.508);
    const QColor first = hsl(hue, 0.6, dark ? 0.3 : 0.4);
    // The second hue lies 60 to 140 degrees past the first, the third 180 to 240. The draws stand
    // in separate statements so that their order is fixed.
    const QColor second = hsl(hue + 60 + 80 * random.next(), 0.7, dark ? 0.25 : 0.35);
    const QColor third = hsl(hue + 180 + 60 * random.next(), 0.5, dark ? 0.2 : 0.3);
    return {first, second, third};
}

// The first `count` characters (not UTF-16 units) of `text`.
QString firstCharacters(const QString &text, qsizetype count)
{
    // Cutting by UTF-16 units could split a surrogate pair, such as an emoji at the start of a
    // name.
    const QList<uint> characters = text.toUcs4();
    return QString::fromUcs4(reinterpret_cast<const char32_t *>(characters.constData()), std::min(count, characters.size()));
}

} // namespace

QString spaceAbbreviation(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("?");
    // Characters, not UTF-16 units.
    if (name.toUcs4().size() <= 4)
        return name.toUpper();
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    const QString trimmed = name.trimmed();
    const QStringList words = trimmed.split(whitespace, Qt::SkipEmptyParts);
    // From the trimmed name: surrounding blanks would make an empty label.
    if (words.size() < 2)
        return firstCharacters(trimmed, 3).toUpper();
    // "My Big Team Chat Room" gives "MBTC"; the single word "Engineering" has already returned
    // "ENG".
    QString initials;
    for (qsizetype i = 0; i < std::min<qsizetype>(4, words.size()); ++i)
        initials += firstCharacters(words[i], 1);
    return initials.toUpper();
}

std::vector<qint64> reorderedSpaceIds(std::vector<qint64> ids, int from, int to)
{
    // `to` may equal the size, for a drop below the last space; any other position out of range
    // leaves the order as it was.
    if (from < 0 || from >= int(ids.size()) || to < 0 || to > int(ids.size()))
        return ids;
    const qint64 moved = ids[from];
    ids.erase(ids.begin() + from);
    // The removal shifts later places down by one. With 10, 20, 30, 40, moving 0 to 3 inserts at 2
    // and gives 20, 30, 10, 40; moving 3 to 1 gives 10, 40, 20, 30. A `to` of `from` or `from + 1`
    // changes nothing.
    ids.insert(ids.begin() + (from < to ? to - 1 : to), moved);
    return ids;
}

bool acceptsRoomDrop(const SpaceModel &space, const QString &roomId)
{
    return space.filterType == SpaceFilterType::Manual && !roomId.isEmpty() && !space.manualRoomIds().contains(roomId);
}

std::array<QColor, 3> swirlColours(qint64 spaceId, bool dark)
{
    SwirlRandom random(spaceId);
    return coloursFrom(random, spaceId, dark);
}

// Leaves the painter's pen, brush and antialiasing hint changed; a caller that needs the old ones
// has to save and restore them.
void paintSwirl(QPainter &painter, qreal width, qreal height, qint64 spaceId, bool dark)
{
    SwirlRandom random(spaceId);
    const std::array<QColor, 3> colours = coloursFrom(random, spaceId, dark);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRectF(0, 0, width, height), QColor::fromRgba(dark ? 0xFF0D0D1A : 0xFF1A1A2E));
    constexpr double pi = std::numbers::pi;
    for (int i = 0; i < 5; ++i) {
        // Each stroke takes seven draws in this order. Adding, removing or swapping one changes
        // the picture of every space.
        const double sweep = (2 * random.next() + 1.5) * pi;
        const double start = 2 * pi * random.next();
        // The radius is 15 to 45 % of the width, and the centre strays up to 15 % of each
        // dimension from the middle.
        const double radius = (0.15 + 0.3 * random.next()) * width;
        const double centreX = width / 2 + (random.next() - 0.5) * 0.3 * width;
        const double centreY = height / 2 + (random.next() - 0.5) * 0.3 * height;
        QColor colour = colours[i % 3];
        colour.setAlphaF(float(0.4 + 0.4 * random.next()));
        const double strokeWidth = 2 + 3 * random.next();
        QPen pen(colour, strokeWidth, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        const QRectF circle(centreX - radius, centreY - radius, 2 * radius, 2 * radius);
        // Qt's angles run counter-clockwise in 1/16 degree; the canvas's run
        // clockwise in radians.
        const double sweepDegrees = std::min(sweep, 2 * pi) * 180 / pi;
        // The sweep runs from 1.5 pi to below 3.5 pi, so a draw of 0.25 or more closes the circle.
        // A draw of 0.1 gives 1.7 pi, an arc of 306 degrees.
        if (sweepDegrees >= 360)
            painter.drawEllipse(circle);
        else
            painter.drawArc(circle, int(-start * 180 / pi * 16), int(-sweepDegrees * 16));
    }
    QRadialGradient glow(QPointF(width / 2, height / 2), 0.4 * width);
    QColor centre = colours[1];
    centre.setAlphaF(0.3f);
    // The rim is the same colour at zero opacity, so the glow fades out without shifting in hue.
    QColor rim = colours[1];
    rim.setAlphaF(0);
    glow.setColorAt(0, centre);
    glow.setColorAt(1, rim);
    // Otherwise the last stroke's pen would outline the glow.
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawEllipse(QPointF(width / 2, height / 2), 0.4 * width, 0.4 * width);
}

} // namespace ostrel
