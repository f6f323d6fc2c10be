/*
 * Turns a layout and a density into the spacing, radii and avatar settings of message rows.
 */
#include "features/chat/domain/message_layout_config.h"

namespace ostrel {

MessageLayoutConfig MessageLayoutConfig::from(MessageLayout layout, MessageDensity density)
{
    const bool compact = density == MessageDensity::Compact;
    // The fields not named here keep their zero and false defaults; isIrc() recognises the row by
    // its zero radius and hidden avatars, so leave both unset.
    if (layout == MessageLayout::Irc)
        return {.sideMargin = 0, .groupTopGap = compact ? 2.0 : 4.0, .inGroupGap = compact ? 1.0 : 2.0};
    return {
        .sideMargin = compact ? 32.0 : 48.0,
        .groupTopGap = compact ? 4.0 : 8.0,
        .inGroupGap = compact ? 1.0 : 2.0,
        .bubblePaddingH = compact ? 8.0 : 12.0,
        .bubblePaddingV = compact ? 4.0 : 8.0,
        .avatarSize = compact ? 22.0 : 28.0,
        .bubbleRadius = layout == MessageLayout::Bubble ? 18.0 : 16.0,
        .tailRadius = 4,
        .showAvatars = true,
    };
}

} // namespace ostrel
