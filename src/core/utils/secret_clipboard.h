#pragma once

#include <QString>

namespace ostrel {

// Puts a secret (a recovery key or phrase) on the clipboard at the user's
// request and takes it off again after a minute, unless something else was
// copied since.
void copySecretToClipboard(const QString &secret);

} // namespace ostrel
