#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace ostrel {

// The text that the local index holds for a message's content: the "body"
// of a file, image, video or audio message as it is (the file name), else
// the body without its reply fallback and without anything that looks like
// a markup tag, trimmed. None when that leaves nothing.
std::optional<QString> searchableBody(const QJsonObject &content);

} // namespace ostrel
