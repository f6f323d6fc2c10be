#pragma once

#include <QObject>
#include <QStringList>

namespace ostrel {

namespace SharedContentKindNs {
Q_NAMESPACE
// What was handed to the program to share.
enum class SharedContentKind { Text, Image, File, Files };
Q_ENUM_NS(SharedContentKind)
} // namespace SharedContentKindNs
using SharedContentKindNs::SharedContentKind;

// Content handed to the program from outside, to be sent to a room: a text,
// or local files (absolute paths, in the order given).
struct SharedContent
{
    SharedContentKind kind = SharedContentKind::Text;
    QString text;
    QStringList files;

    bool operator==(const SharedContent &) const = default;
};

} // namespace ostrel
