#pragma once

#include "features/session/data/session_message.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace ostrel::session {

// The plaintext inside an envelope: compact UTF-8 JSON
// {"type":6,"source":ID,"timestamp":ms,"content":{"dataMessage":{"body":text,"timestamp":ms}}},
// members in that order. A received message may also carry
// "dataMessage"."profile"."displayName".
class SessionMessageCodec
{
public:
    // Both timestamps are read from the clock when called.
    static QByteArray encode(const QString &text, const QString &senderSessionId);
    // Nothing for bytes that are not such a document: not strict UTF-8 JSON,
    // a member of the wrong type, no "content"."dataMessage", an absent or
    // empty body, or a time outside the range of date-times.
    static std::optional<SessionMessage> decode(const QByteArray &plaintext, const std::optional<QString> &hash);
};

} // namespace ostrel::session
