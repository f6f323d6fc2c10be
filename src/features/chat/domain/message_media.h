#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace ostrel {

// The homeserver's thumbnail address for media a Matrix message names. Only
// content addresses ("mxc://") count: a path, a web address or anything else
// a sender puts there is never fetched or read.
std::optional<QString> messageMediaAddress(const QString &contentAddress, const QUrl &homeserver, int width, int height);

// The source a QML image gives for `address` (an http(s) address) to load it
// through the authenticated image provider "media"; empty without one.
QString mediaImageSource(const std::optional<QString> &address);

// Whether a message's media is a file of this machine: only when its backend
// marked it so (MessageDisplay::mediaIsLocalFile) and its reference is a path
// (it begins with "/" or "C:" or holds a back-slash). A Matrix message's
// reference is never taken for a path, whatever its event id.
bool isLocalMediaFile(bool markedLocal, const QString &mediaUrl);

} // namespace ostrel
