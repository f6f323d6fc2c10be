#pragma once

#include "features/session/presentation/providers/session_providers.h"
#include "features/session/presentation/providers/session_timeline_notifier.h"

namespace ostrel {

// Tells the notifier which room the conversation view has open, now and at
// every change, through whichever open-room holder the container has.
void followShownRoom(SessionTimelineNotifier &notifier, ProviderContainer &container);

// The Session rooms' message lists, kept for the run; the room on screen is
// the conversation view's open room.
inline const Provider<SessionTimelineNotifier> sessionTimelineNotifierProvider{
    "sessionTimelineNotifierProvider", [](Ref &ref) {
        auto notifier = makeValue<SessionTimelineNotifier>(ref.watch(sessionClientManagerProvider));
        followShownRoom(*notifier, ref.container());
        return notifier;
    }};

} // namespace ostrel
