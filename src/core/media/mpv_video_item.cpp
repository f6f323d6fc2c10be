#include "core/media/mpv_video_item.h"

#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QPointer>
#include <QQuickOpenGLUtils>

#include <mpv/render_gl.h>

namespace ostrel {

// Carries what the render thread and libmpv's threads report to the item
// on the GUI thread. It outlives the item as long as a renderer or a render
// context may still call it; the item may be gone by then.
class MpvRenderRelay : public QObject
{
public:
    explicit MpvRenderRelay(MpvVideoItem *item) : m_item(item) {}

    // Any thread.
    void requestUpdate() { post([](MpvVideoItem &item) { item.update(); }); }
    void outputReady() { post([](MpvVideoItem &item) { item.player()->setOutputReady(); }); }
    void outputLost() { post([](MpvVideoItem &item) { item.player()->setOutputLost(); }); }
    void frameDrawn() { post([](MpvVideoItem &item) { item.onFrameDrawn(); }); }

private:
    void post(void (*action)(MpvVideoItem &))
    {
        QMetaObject::invokeMethod(this, [this, action] {
            if (m_item)
                action(*m_item);
        }, Qt::QueuedConnection);
    }

    QPointer<MpvVideoItem> m_item; // read on the GUI thread only
};

namespace {

void *glProcAddress(void *, const char *name)
{
    QOpenGLContext *context = QOpenGLContext::currentContext();
    return context ? reinterpret_cast<void *>(context->getProcAddress(QByteArray(name))) : nullptr;
}

void onMpvUpdate(void *relay)
{
    static_cast<MpvRenderRelay *>(relay)->requestUpdate();
}

// Lives on the render thread, with the scene graph's OpenGL context current
// in each of its calls, its destructor included.
class MpvRenderer : public QQuickFramebufferObject::Renderer
{
public:
    MpvRenderer(std::shared_ptr<mpv_handle> handle, std::shared_ptr<MpvRenderRelay> relay)
        : m_handle(std::move(handle)), m_relay(std::move(relay))
    {
    }

    ~MpvRenderer() override
    {
        // Before the handle: libmpv wants the render context gone first.
        if (m_context) {
            mpv_render_context_free(m_context);
            m_relay->outputLost();
        }
    }

    QOpenGLFramebufferObject *createFramebufferObject(const QSize &size) override
    {
        if (!m_context)
            createContext();
        return new QOpenGLFramebufferObject(size);
    }

    void render() override
    {
        if (!m_context)
            return;
        QOpenGLFramebufferObject *target = framebufferObject();
        mpv_opengl_fbo fbo{static_cast<int>(target->handle()), target->width(), target->height(), 0};
        int flipY = 0;
        mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &fbo}, {MPV_RENDER_PARAM_FLIP_Y, &flipY}, {MPV_RENDER_PARAM_INVALID, nullptr}};
        const bool newFrame = mpv_render_context_update(m_context) & MPV_RENDER_UPDATE_FRAME;
        mpv_render_context_render(m_context, params);
        QQuickOpenGLUtils::resetOpenGLState();
        if (newFrame)
            m_relay->frameDrawn();
    }

private:
    void createContext()
    {
        mpv_opengl_init_params gl{};
        gl.get_proc_address = glProcAddress;
        char api[] = MPV_RENDER_API_TYPE_OPENGL;
        mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, api}, {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl}, {MPV_RENDER_PARAM_INVALID, nullptr}};
        if (mpv_render_context_create(&m_context, m_handle.get(), params) < 0) {
            m_context = nullptr;
            qWarning("libmpv: no OpenGL render context");
            return;
        }
        mpv_render_context_set_update_callback(m_context, onMpvUpdate, m_relay.get());
        m_relay->outputReady();
    }

    std::shared_ptr<mpv_handle> m_handle;
    std::shared_ptr<MpvRenderRelay> m_relay;
    mpv_render_context *m_context = nullptr;
};

} // namespace

MpvVideoItem::MpvVideoItem(QQuickItem *parent)
    : QQuickFramebufferObject(parent)
    , m_player(new MpvPlayer(MpvPlayer::Output::Video, this))
    , m_relay(new MpvRenderRelay(this), [](MpvRenderRelay *relay) { relay->deleteLater(); })
{
    connect(m_player, &MpvPlayer::sourceChanged, this, [this] {
        if (m_framesDrawn != 0) {
            m_framesDrawn = 0;
            Q_EMIT framesDrawnChanged();
        }
    });
}

MpvVideoItem::~MpvVideoItem() = default;

QQuickFramebufferObject::Renderer *MpvVideoItem::createRenderer() const
{
    // Called on the render thread while the GUI thread waits.
    return new MpvRenderer(m_player->handle(), m_relay);
}

void MpvVideoItem::onFrameDrawn()
{
    ++m_framesDrawn;
    Q_EMIT framesDrawnChanged();
}

} // namespace ostrel
