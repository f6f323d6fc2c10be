#pragma once

#include <QObject>

namespace ostrel {

namespace MediaStatusNs {
Q_NAMESPACE
// How far a message's picture or animation is: still coming (downloading,
// decrypting), shown, or replaced by its placeholder.
enum class MediaStatus { Loading, Ready, Failed };
Q_ENUM_NS(MediaStatus)
} // namespace MediaStatusNs
using MediaStatusNs::MediaStatus;

} // namespace ostrel
