#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace ostrel {

// The homeserver's thumbnail address for media a Matrix message names. Only
// content addresses ("mxc://") count: a path, a web address or anything else
// a sender puts there is never fetched or read.
std::optional<QString> messageMediaAddress(const QString &contentAddress, const QUrl &homeserver, int width, int height);

} // namespace ostrel
