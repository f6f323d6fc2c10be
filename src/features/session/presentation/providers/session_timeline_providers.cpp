#include "features/session/presentation/providers/session_timeline_providers.h"

#include "features/chat/presentation/providers/chat_providers.h"

#include <QTimer>

namespace ostrel {

namespace {

// The open-room holder is rebuilt with the Matrix client and the settings;
// the Session lists are not, so the watch moves to each new holder.
void watchHolder(SessionTimelineNotifier &notifier, ProviderContainer &container, const std::shared_ptr<QObject> &watch)
{
    const std::shared_ptr<TimelineNotifier> shown = container.read(timelineNotifierProvider);
    QObject::connect(shown.get(), &TimelineNotifier::activeRoomIdChanged, watch.get(),
                     [notifier = &notifier, shown = shown.get()] { notifier->setActiveRoomId(shown->activeRoomId()); });
    notifier.setActiveRoomId(shown->activeRoomId());
}

} // namespace

void followShownRoom(SessionTimelineNotifier &notifier, ProviderContainer &container)
{
    auto watch = std::make_shared<std::shared_ptr<QObject>>(std::make_shared<QObject>());
    watchHolder(notifier, container, *watch);
    QObject::connect(&container, &ProviderContainer::invalidated, &notifier,
                     [notifier = &notifier, container = &container, watch](const ProviderBase *provider, const QString &) {
                         if (provider != &timelineNotifierProvider)
                             return;
                         *watch = std::make_shared<QObject>();
                         // Read once the invalidation has ended.
                         QTimer::singleShot(0, notifier, [notifier, container, watch] { watchHolder(*notifier, *container, *watch); });
                     });
}

} // namespace ostrel
