#pragma once

#include <QString>

#include <optional>

namespace ostrel {

// What the update manifest announces: the newest build and where to get it.
struct UpdateInfo
{
    QString version = QStringLiteral("0.0.0");
    qint64 buildNumber = 0;
    std::optional<QString> androidUrl;
    // A Windows installer: kept, never fetched by this program.
    std::optional<QString> windowsUrl;
    // The Linux package this program downloads; its detached signature lies
    // at the same address with ".sig" appended.
    std::optional<QString> linuxUrl;
    std::optional<QString> changelog;
    bool required = false;

    bool operator==(const UpdateInfo &) const = default;
};

} // namespace ostrel
