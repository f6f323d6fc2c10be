#pragma once

#include <QObject>
#include <QString>

namespace ostrel {

// How the players write a length or position given in milliseconds.
namespace MediaTime {

// "1:02:05" from one hour on, else "01:05".
QString videoTime(qint64 milliseconds);
// "02:05": minutes within the hour and seconds, for voice messages.
QString voiceTime(qint64 milliseconds);
// Position over duration within 0..1; 0 for a duration under 1 ms.
double progress(qint64 position, qint64 duration);

} // namespace MediaTime

// MediaTime for QML, as the singleton `MediaTime`.
class MediaTimeQml : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    Q_INVOKABLE QString videoTime(qint64 milliseconds) const { return MediaTime::videoTime(milliseconds); }
    Q_INVOKABLE QString voiceTime(qint64 milliseconds) const { return MediaTime::voiceTime(milliseconds); }
    Q_INVOKABLE double progress(qint64 position, qint64 duration) const { return MediaTime::progress(position, duration); }
};

} // namespace ostrel
