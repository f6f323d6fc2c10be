#pragma once

#include "features/updates/domain/update_info.h"

#include <QByteArray>

namespace ostrel {

// The update manifest: a UTF-8 JSON object whose keys "version",
// "build_number" (an integer), "android_url", "windows_url", "linux_url",
// "changelog" (strings) and "required" (a boolean) may each be absent or
// null; other keys are ignored. Throws UpdateError, saying what is wrong,
// when the document is not such an object or a key has another type.
UpdateInfo parseUpdateManifest(const QByteArray &document);

} // namespace ostrel
