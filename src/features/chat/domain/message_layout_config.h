#pragma once

#include "features/settings/domain/app_settings_model.h"

#include <QObject>

namespace ostrel {

// Spacing, radii and avatar settings of message rows for one message layout
// and density, in logical pixels.
struct MessageLayoutConfig
{
    Q_GADGET
    Q_PROPERTY(double sideMargin MEMBER sideMargin)
    Q_PROPERTY(double groupTopGap MEMBER groupTopGap)
    Q_PROPERTY(double inGroupGap MEMBER inGroupGap)
    Q_PROPERTY(double bubblePaddingH MEMBER bubblePaddingH)
    Q_PROPERTY(double bubblePaddingV MEMBER bubblePaddingV)
    Q_PROPERTY(double avatarSize MEMBER avatarSize)
    Q_PROPERTY(double bubbleRadius MEMBER bubbleRadius)
    Q_PROPERTY(double tailRadius MEMBER tailRadius)
    Q_PROPERTY(bool showAvatars MEMBER showAvatars)
    Q_PROPERTY(bool isIrc READ isIrc)

public:
    // Empty margin on the side away from the sender.
    double sideMargin = 0;
    // Space above a row that shows its sender, and above a follow-up row.
    double groupTopGap = 0;
    double inGroupGap = 0;
    double bubblePaddingH = 0;
    double bubblePaddingV = 0;
    double avatarSize = 0;
    double bubbleRadius = 0;
    // The bubble's bottom corner on the sender's side.
    double tailRadius = 0;
    bool showAvatars = false;

    // The IRC row: no bubble and no avatar column.
    bool isIrc() const { return bubbleRadius == 0 && !showAvatars; }

    static MessageLayoutConfig from(MessageLayout layout, MessageDensity density);

    bool operator==(const MessageLayoutConfig &) const = default;
};

} // namespace ostrel

Q_DECLARE_METATYPE(ostrel::MessageLayoutConfig)
