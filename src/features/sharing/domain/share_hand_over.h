#pragma once

#include "features/sharing/domain/shared_content.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace ostrel {

// What a start of the program was given to share: files named on its
// command line (made absolute against its working directory) or a text.
// A later start hands it to the running one as one message.
struct ShareHandOver
{
    QStringList paths;
    std::optional<QString> text;

    bool isEmpty() const { return paths.isEmpty() && !text; }
    QByteArray encode() const;
    // Nothing when `message` is no hand-over (an empty one asks only to come
    // forward).
    static std::optional<ShareHandOver> decode(const QByteArray &message);
    bool operator==(const ShareHandOver &) const = default;
};

// The content a hand-over names, or the reason, in a user's words, why it
// cannot be shared. Only the named paths are looked at, and none is read but
// a regular file's first bytes (its type); nothing waits on a device or pipe.
struct ShareIntake
{
    std::optional<SharedContent> content;
    QString refusal;

    static constexpr int maxFiles = 100;
    // Well inside the size of one message event.
    static constexpr qsizetype maxTextBytes = 32 * 1024;

    static ShareIntake take(const ShareHandOver &handOver);
};

} // namespace ostrel
