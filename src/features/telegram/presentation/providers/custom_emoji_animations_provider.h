#pragma once

#include "core/providers/provider_container.h"
#include "features/telegram/presentation/images/custom_emoji_animations.h"

namespace ostrel {

// The animated custom emoji of the run; each emoji resolved through
// `customEmojiResolverProvider` as it is first shown.
inline const Provider<CustomEmojiAnimations> customEmojiAnimationsProvider{
    "customEmojiAnimationsProvider", [](Ref &ref) { return makeValue<CustomEmojiAnimations>(ref.container()); }};

} // namespace ostrel
