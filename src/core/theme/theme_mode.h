#pragma once

#include <QObject>

namespace ostrel {

// The three-valued theme mode: follow the desktop, or force light or dark.
namespace ThemeModeNs {
Q_NAMESPACE
enum class ThemeMode { System, Light, Dark };
Q_ENUM_NS(ThemeMode)
} // namespace ThemeModeNs

using ThemeModeNs::ThemeMode;

} // namespace ostrel
