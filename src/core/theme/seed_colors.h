#pragma once

#include <QColor>
#include <QList>
#include <QString>

namespace ostrel {

// The seed colours offered for the program's colour scheme, and their text
// form in settings.
class SeedColors
{
public:
    // The offered seeds, the default first.
    static QList<QColor> palette();
    static QColor defaultSeed();

    // "0x" and the ARGB value as eight upper-case hex digits: "0xFF6750A4".
    static QString toHex(const QColor &color);
    // Reads a number, hex after "0x" or decimal, optionally signed, and takes
    // its low 32 bits as ARGB. Text that is no number, or one beyond 64 bits,
    // gives the default seed.
    static QColor fromHex(const QString &text);
};

} // namespace ostrel
