// libmpv is opened when the first player is made rather than linked: its
// decoders, filters and their speech voices are mapped only once something
// plays. The functions below are the part of libmpv's API the players use,
// forwarded to the library once it is open. Without the library, or given
// no handle, they do nothing and report an error (mpv_create gives none).

#include "core/utils/logger.h"

#include <mpv/client.h>
#include <mpv/render.h>

#include <dlfcn.h>

#include <optional>
#include <type_traits>

namespace {

// The version in the name is that of the library's binary interface, so a libmpv of another major
// version is not picked up by accident.
constexpr const char *kLibrary = "libmpv.so.2";

// The one list of forwarded functions: it yields both the members of MpvApi and the lookups in
// openLibrary. A new function needs its name here and a definition in the extern "C" block at the
// end. A name the installed library does not export makes the whole library count as unusable.
#define OSTREL_MPV_FUNCTIONS(X)                                                                                                  \
    X(mpv_create)                                                                                                                \
    X(mpv_initialize)                                                                                                            \
    X(mpv_terminate_destroy)                                                                                                     \
    X(mpv_error_string)                                                                                                          \
    X(mpv_free)                                                                                                                  \
    X(mpv_set_option_string)                                                                                                     \
    X(mpv_set_property)                                                                                                          \
    X(mpv_set_property_string)                                                                                                   \
    X(mpv_get_property_string)                                                                                                   \
    X(mpv_observe_property)                                                                                                      \
    X(mpv_command)                                                                                                               \
    X(mpv_command_string)                                                                                                        \
    X(mpv_hook_add)                                                                                                              \
    X(mpv_hook_continue)                                                                                                         \
    X(mpv_set_wakeup_callback)                                                                                                   \
    X(mpv_wait_event)                                                                                                            \
    X(mpv_render_context_create)                                                                                                 \
    X(mpv_render_context_free)                                                                                                   \
    X(mpv_render_context_render)                                                                                                 \
    X(mpv_render_context_set_update_callback)                                                                                    \
    X(mpv_render_context_update)

// A table of function pointers, one for each name in the list, filled by openLibrary.
struct MpvApi
{
// The type comes from the header's own declaration, so a pointer cannot drift from its signature.
// The leading :: picks the global function, as the member being declared has the same name.
#define OSTREL_MPV_POINTER(name) decltype(&::name) name = nullptr;
    OSTREL_MPV_FUNCTIONS(OSTREL_MPV_POINTER)
#undef OSTREL_MPV_POINTER
};

// All or nothing: a single missing function closes the library and gives nullopt, so a returned
// table has no null pointers and forward need not check them one by one.
std::optional<MpvApi> openLibrary()
{
    const ostrel::Logger log(QStringLiteral("MpvLibrary"));
    // RTLD_NOW binds the library's function references at once, so an unresolved one fails here
    // and not in the middle of playback. RTLD_LOCAL keeps its symbols from serving libraries
    // loaded later. On success the handle is not closed, which keeps the resolved pointers valid.
    void *library = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        log.severe(QStringLiteral("Could not open ") + QString::fromLatin1(kLibrary), QString::fromLocal8Bit(dlerror()));
        return std::nullopt;
    }
    MpvApi api;
// dlsym searches the opened library, so it finds that library's mpv_create and not the forwarding
// function of the same name below. The return inside the macro leaves openLibrary itself.
#define OSTREL_MPV_RESOLVE(name)                                                                                                 \
    api.name = reinterpret_cast<decltype(api.name)>(dlsym(library, #name));                                                      \
    if (!api.name) {                                                                                                             \
        log.severe(QStringLiteral("libmpv lacks ") + QStringLiteral(#name));                                                     \
        dlclose(library);                                                                                                        \
        return std::nullopt;                                                                                                     \
    }
    OSTREL_MPV_FUNCTIONS(OSTREL_MPV_RESOLVE)
#undef OSTREL_MPV_RESOLVE
    return api;
}

// The library's functions, opened on the first call; null when it is unusable.
const MpvApi *mpvApi()
{
    // A local static is initialised once, and threads that arrive meanwhile wait for it. A failure
    // is kept as well: it is logged once and opening is not tried again in this process.
    static const std::optional<MpvApi> api = openLibrary();
    return api ? &*api : nullptr;
}

// Calls the library's `function` on `target` (a handle, a render context or
// data to free); without either, answers what a failed call does.
template <typename Function, typename... Args>
auto forward(Function MpvApi::*function, const void *target, Args... args)
{
    using Result = std::invoke_result_t<Function, Args...>;
    // The null check comes first, so a call without a handle does not open the library just to
    // fail.
    const MpvApi *api = target ? mpvApi() : nullptr;
    if (!api) {
        // Signed results become a negative mpv error, which the callers' "status < 0" checks
        // catch. Pointers become null and the unsigned result of mpv_render_context_update becomes
        // 0. The choice is made at compile time, so each instantiation has one return type, void
        // included.
        if constexpr (std::is_signed_v<Result>)
            return Result(MPV_ERROR_UNINITIALIZED);
        else if constexpr (!std::is_void_v<Result>)
            return Result{};
        else
            return;
    }
    // Here `function` selects the member of the table, and the pointer stored there is called.
    return (api->*function)(args...);
}

} // namespace

extern "C" {

// The definitions in this block have the names and signatures of mpv's headers, so callers use the
// ordinary API unchanged. This one has no handle to test and asks mpvApi directly instead of going
// through forward; it is normally the call that opens the library.
mpv_handle *mpv_create(void)
{
    const MpvApi *api = mpvApi();
    return api ? api->mpv_create() : nullptr;
}

// Needs no handle, so it does not use forward either. The fixed text matters because callers
// append the result to a std::string, which must not be given null.
const char *mpv_error_string(int error)
{
    const MpvApi *api = mpvApi();
    return api ? api->mpv_error_string(error) : "libmpv is not available";
}

// Callers read event_id without a null check, so a missing event is replaced by a zeroed one. Its
// id is MPV_EVENT_NONE, which ends a loop that drains events.
mpv_event *mpv_wait_event(mpv_handle *ctx, double timeout)
{
    static mpv_event none{};
    mpv_event *event = forward(&MpvApi::mpv_wait_event, ctx, ctx, timeout);
    return event ? event : &none;
}

// ctx is passed twice here and in the functions below: first as the target tested for null, then
// as the library's own argument.
int mpv_initialize(mpv_handle *ctx) { return forward(&MpvApi::mpv_initialize, ctx, ctx); }
void mpv_terminate_destroy(mpv_handle *ctx) { forward(&MpvApi::mpv_terminate_destroy, ctx, ctx); }
// The data to free is itself the target, so freeing null does nothing.
void mpv_free(void *data) { forward(&MpvApi::mpv_free, data, data); }

int mpv_set_option_string(mpv_handle *ctx, const char *name, const char *data)
{
    return forward(&MpvApi::mpv_set_option_string, ctx, ctx, name, data);
}

int mpv_set_property(mpv_handle *ctx, const char *name, mpv_format format, void *data)
{
    return forward(&MpvApi::mpv_set_property, ctx, ctx, name, format, data);
}

int mpv_set_property_string(mpv_handle *ctx, const char *name, const char *data)
{
    return forward(&MpvApi::mpv_set_property_string, ctx, ctx, name, data);
}

// A non-null result belongs to the caller and goes back through mpv_free; null stands for no value
// as well as for no handle.
char *mpv_get_property_string(mpv_handle *ctx, const char *name) { return forward(&MpvApi::mpv_get_property_string, ctx, ctx, name); }

int mpv_observe_property(mpv_handle *mpv, uint64_t reply_userdata, const char *name, mpv_format format)
{
    return forward(&MpvApi::mpv_observe_property, mpv, mpv, reply_userdata, name, format);
}

int mpv_command(mpv_handle *ctx, const char **args) { return forward(&MpvApi::mpv_command, ctx, ctx, args); }
int mpv_command_string(mpv_handle *ctx, const char *args) { return forward(&MpvApi::mpv_command_string, ctx, ctx, args); }

int mpv_hook_add(mpv_handle *ctx, uint64_t reply_userdata, const char *name, int priority)
{
    return forward(&MpvApi::mpv_hook_add, ctx, ctx, reply_userdata, name, priority);
}

int mpv_hook_continue(mpv_handle *ctx, uint64_t id) { return forward(&MpvApi::mpv_hook_continue, ctx, ctx, id); }

// Only ctx is tested: a null cb is passed on, since that is how a callback is removed.
void mpv_set_wakeup_callback(mpv_handle *ctx, void (*cb)(void *d), void *d)
{
    forward(&MpvApi::mpv_set_wakeup_callback, ctx, ctx, cb, d);
}

// The target is the player handle, as the render context does not exist yet. Without it *res is
// left unwritten, so the caller must go by the status.
int mpv_render_context_create(mpv_render_context **res, mpv_handle *mpv, mpv_render_param *params)
{
    return forward(&MpvApi::mpv_render_context_create, mpv, res, mpv, params);
}

void mpv_render_context_free(mpv_render_context *ctx) { forward(&MpvApi::mpv_render_context_free, ctx, ctx); }

int mpv_render_context_render(mpv_render_context *ctx, mpv_render_param *params)
{
    return forward(&MpvApi::mpv_render_context_render, ctx, ctx, params);
}

void mpv_render_context_set_update_callback(mpv_render_context *ctx, mpv_render_update_fn callback, void *callback_ctx)
{
    forward(&MpvApi::mpv_render_context_set_update_callback, ctx, ctx, callback, callback_ctx);
}

// 0 has no update flag set, so a caller without a context is told of no new frame.
uint64_t mpv_render_context_update(mpv_render_context *ctx) { return forward(&MpvApi::mpv_render_context_update, ctx, ctx); }

} // extern "C"
