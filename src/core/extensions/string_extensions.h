#pragma once

#include <QString>

// Text helpers: avatar initials and the homeserver address typed by the user.
namespace ostrel::StringX {

// One or two upper-case user-perceived characters: the first of the first
// word, followed by the first of the second word when there is one; "?" for a
// text without words. An emoji or a letter with combining marks stays whole.
QString initials(const QString &text);

// The text unchanged when it starts with "http://" or "https://", else with
// "https://" in front. Does not trim.
QString asHomeserverUrl(const QString &text);

// Whether the text, with "https://" in front unless it starts with "http",
// parses as an address with a non-empty host.
bool isValidHomeserver(const QString &text);

} // namespace ostrel::StringX
