#pragma once

#include <QString>

#include <stdexcept>

namespace ostrel {

// A failed step of an update check or download; its message is written for
// the user ("HTTP 404", "the signature does not match ...").
class UpdateError : public std::runtime_error
{
public:
    explicit UpdateError(const QString &message) : std::runtime_error(message.toStdString()) {}

    QString message() const { return QString::fromStdString(what()); }
};

} // namespace ostrel
