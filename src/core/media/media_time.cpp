/*
 * Formats millisecond counts as clock texts and computes a progress fraction; both formatters drop
 * the partial second and count negative input as zero through wholeSeconds.
 */
#include "core/media/media_time.h"

#include <algorithm>

namespace ostrel::MediaTime {

namespace {

QString twoDigits(qint64 value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

qint64 wholeSeconds(qint64 milliseconds)
{
    return std::max<qint64>(0, milliseconds) / 1000;
}

} // namespace

QString videoTime(qint64 milliseconds)
{
    const qint64 seconds = wholeSeconds(milliseconds);
    const QString minutesAndSeconds = twoDigits(seconds / 60 % 60) + QLatin1Char(':') + twoDigits(seconds % 60);
    // 3725000 ms is 3725 s: hour 1, minute 62 % 60 = 2, second 5, so "1:02:05".
    return seconds >= 3600 ? QString::number(seconds / 3600) + QLatin1Char(':') + minutesAndSeconds : minutesAndSeconds;
}

QString voiceTime(qint64 milliseconds)
{
    const qint64 seconds = wholeSeconds(milliseconds);
    return twoDigits(seconds / 60 % 60) + QLatin1Char(':') + twoDigits(seconds % 60);
}

double progress(qint64 position, qint64 duration)
{
    if (duration < 1)
        return 0.0;
    // A position past the end gives 1, a negative one 0.
    return std::clamp(static_cast<double>(position) / static_cast<double>(duration), 0.0, 1.0);
}

} // namespace ostrel::MediaTime
