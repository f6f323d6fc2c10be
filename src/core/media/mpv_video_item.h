#pragma once

#include "core/media/mpv_player.h"

#include <QQuickFramebufferObject>

#include <memory>

namespace ostrel {

class MpvRenderRelay;

// Draws the video of its own MpvPlayer (`player`) through libmpv's OpenGL
// render interface, fitted inside the item on black. The player loads its
// source once the item has been drawn for the first time.
class MpvVideoItem : public QQuickFramebufferObject
{
    Q_OBJECT
    Q_PROPERTY(ostrel::MpvPlayer *player READ player CONSTANT)
    // Frames drawn of the current source: a test sees the video arrive.
    Q_PROPERTY(int framesDrawn READ framesDrawn NOTIFY framesDrawnChanged)

public:
    explicit MpvVideoItem(QQuickItem *parent = nullptr);
    ~MpvVideoItem() override;

    MpvPlayer *player() const { return m_player; }
    int framesDrawn() const { return m_framesDrawn; }

    Renderer *createRenderer() const override;

Q_SIGNALS:
    void framesDrawnChanged();

private:
    friend class MpvRenderRelay;
    void onFrameDrawn();

    MpvPlayer *m_player;
    std::shared_ptr<MpvRenderRelay> m_relay;
    int m_framesDrawn = 0;
};

} // namespace ostrel
