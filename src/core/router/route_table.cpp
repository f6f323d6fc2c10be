/*
 * Holds the navigation tree as one constant: the sign-in and registration pages in the first list,
 * outside the shell, and the rest in the second, inside it.
 */
#include "core/router/route_table.h"

namespace ostrel {

const RouteTable &appRouteTable()
{
    // Built on the first call and returned by reference, so callers may hold on to it. The two
    // outer braces fill topLevel and shell by position. A child path has no leading slash: "media"
    // below ":roomId" below "/rooms" stands for /rooms/:roomId/media.
    static const RouteTable table{
        {
            {"/login", "login", "HomeserverPickerScreen", {
                {"credentials", "loginCredentials", "LoginScreen", {}},
                {"telegram", "loginTelegram", "TelegramLoginScreen", {}},
                {"session", "loginSession", "SessionLoginScreen", {}},
            }},
            {"/register", "register", "RegisterPlaceholderScreen", {}},
        },
        {
            {"/rooms", "rooms", "RoomListScreen", {
                {":roomId", "chat", "ChatScreen", {
                    {"media", "imageViewer", "ImageViewerScreen", {}},
                    {"video", "videoViewer", "VideoViewerScreen", {}},
                    {"gallery", "mediaGallery", "MediaGalleryScreen", {}},
                }},
            }},
            {"/search", "search", "SearchScreen", {}},
            {"/explore", "explore", "ExploreScreen", {}},
            {"/bookmarks", "bookmarks", "BookmarksScreen", {}},
            {"/settings", "settings", "SettingsScreen", {
                {"accounts", "accountSwitcher", "AccountSwitcherScreen", {}},
                {"verification", "verification", "VerificationScreen", {}},
                {"recovery-key", "recoveryKey", "RecoveryKeyScreen", {}},
            }},
        },
    };
    return table;
}

} // namespace ostrel
