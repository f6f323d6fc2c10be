#pragma once

#include <QString>

namespace ostrel {

// The file name a message's media is saved under, from the message's body:
// only the part after its last "/" or "\" counts; control and formatting
// characters and those that file systems forbid (< > : " | ? *) are dropped,
// and so are spaces and dots at either end; a reserved device name (CON,
// NUL, COM1...) gets a "_" in front; the name is cut to at most
// `maxFileNameBytes` bytes of UTF-8, keeping its extension. "download" when
// nothing usable remains.
QString savedFileName(const QString &body);

inline constexpr int maxFileNameBytes = 200;

// `fileName` with " (n)" before its extension: the n-th other name to try
// when a file of that name already exists.
QString numberedFileName(const QString &fileName, int n);

} // namespace ostrel
