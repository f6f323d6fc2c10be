#include "features/chat/presentation/providers/highlighted_event_notifier.h"

#include <QTimer>

namespace ostrel {

void HighlightedEventNotifier::highlight(const QString &eventId)
{
    set(eventId);
    QTimer::singleShot(highlightMs, this, [this, eventId] {
        if (m_eventId == eventId)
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
