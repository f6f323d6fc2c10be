#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace ostrel {

// A reply's text without the quoted fallback of the message it answers: the
// leading lines that begin with "> " go, and the empty line after them. A
// text without such lines comes back unchanged.
QString stripReplyFallback(const QString &body);

// The text that the local index holds for a message's content: the "body"
// of a file, image, video or audio message as it is (the file name), else
// the body without its reply fallback and without anything that looks like
// a markup tag, trimmed. None when that leaves nothing.
std::optional<QString> searchableBody(const QJsonObject &content);

} // namespace ostrel
