#pragma once

#include <QList>
#include <QString>

#include <array>

namespace ostrel::matrix::verification {

// One emoji of a short authentication string, with the English name every
// client shows beside it.
struct SasEmoji
{
    QString emoji;
    QString name;

    bool operator==(const SasEmoji &) const = default;
};

// The 6 bytes a key agreement gives are shown in one of two ways that both
// sides compute alike: seven emoji from the first 42 bits (6 bits each, an
// index into the table of 64), or three numbers from 1000 to 9191 from the
// first 39 bits (13 bits each, plus 1000).
QList<SasEmoji> sasEmoji(const std::array<quint8, 6> &bytes);
std::array<int, 3> sasDecimals(const std::array<quint8, 6> &bytes);

} // namespace ostrel::matrix::verification
