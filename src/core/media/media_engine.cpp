#include "core/media/media_engine.h"

#include <mpv/client.h>

#include <clocale>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace ostrel {

void ensureMediaEngineInitialized()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // libmpv refuses to create a handle under a locale whose decimal
        // separator is not a point; Qt sets the user's locale at start.
        std::setlocale(LC_NUMERIC, "C");
        std::unique_ptr<mpv_handle, decltype(&mpv_terminate_destroy)> handle(mpv_create(), &mpv_terminate_destroy);
        if (!handle)
            throw std::runtime_error("libmpv: mpv_create failed");
        mpv_set_option_string(handle.get(), "vo", "null");
        mpv_set_option_string(handle.get(), "ao", "null");
        if (const int status = mpv_initialize(handle.get()); status < 0)
            throw std::runtime_error(std::string("libmpv: ") + mpv_error_string(status));
    });
}

} // namespace ostrel
