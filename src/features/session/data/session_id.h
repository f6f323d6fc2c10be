#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace ostrel::session {

// A Session ID: "05" followed by 64 lower- or upper-case hexadecimal digits,
// the X25519 public key of the identity.
class SessionId
{
public:
    static constexpr qsizetype length = 66;

    static bool isValid(QStringView id);
    // The 32-byte X25519 public key of a Session ID. Throws SessionError
    // (InvalidArgument) naming what is wrong with an ID that is not valid.
    static QByteArray x25519PublicKey(QStringView id);
    // First 8 characters, "..." and the last 4, for log lines; shorter IDs whole.
    static QString shortened(QStringView id);
};

} // namespace ostrel::session
