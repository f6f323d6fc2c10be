#pragma once

#include <QObject>
#include <QString>

namespace ostrel {

// The message to bring into view and mark briefly: set by the in-room search
// and the jump to a date, cleared 2 seconds after the newest highlight.
class HighlightedEventNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString eventId READ eventId NOTIFY eventIdChanged)

public:
    static constexpr int highlightMs = 2000;

    using QObject::QObject;

    // Empty when nothing is highlighted.
    QString eventId() const { return m_eventId; }
    Q_INVOKABLE void highlight(const QString &eventId);
    Q_INVOKABLE void clear() { set(QString()); }

Q_SIGNALS:
    void eventIdChanged();

private:
    void set(const QString &eventId);

    QString m_eventId;
    // Counts the highlights: only the newest one's timer clears.
    quint64 m_generation = 0;
};

} // namespace ostrel
