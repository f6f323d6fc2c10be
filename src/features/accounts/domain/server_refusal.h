#pragma once

#include <QString>

#include <stdexcept>

namespace ostrel {

// A request that the homeserver answered with a refusal (a login, a
// deactivation). Its text is the reason, as the sign-in and account screens
// show it after their own words ("Login failed: ").
class ServerRefusal : public std::runtime_error
{
public:
    explicit ServerRefusal(const QString &reason) : std::runtime_error(reason.toStdString()) {}
};

} // namespace ostrel
