#include "features/chat/presentation/providers/highlighted_event_notifier.h"

#include <QTimer>

namespace ostrel {

// The same message highlighted again is cleared and set once more, so that
// the list brings it back into view, and its 2 seconds start over.
void HighlightedEventNotifier::highlight(const QString &eventId)
{
    const quint64 generation = ++m_generation;
    if (m_eventId == eventId)
        set(QString());
    set(eventId);
    QTimer::singleShot(highlightMs, this, [this, generation] {
        if (m_generation == generation)
            clear();
    });
}

void HighlightedEventNotifier::set(const QString &eventId)
{
    if (m_eventId == eventId)
        return;
    m_eventId = eventId;
    Q_EMIT eventIdChanged();
}

} // namespace ostrel
