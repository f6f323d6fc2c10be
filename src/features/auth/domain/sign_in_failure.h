#pragma once

#include <QString>

#include <exception>

namespace ostrel {

// A failed sign-in step as a user reads it: a server that gave no answer
// as "Cannot reach HOST:PORT: reason", an error status as what the server
// answered, and every other failure by its own text. Request lines and the
// layer's names stay out of it; they belong in the log.
QString signInFailureText(std::exception_ptr failure);

// The server gave no answer at all (refused, unknown name, silence, TLS).
bool isUnreachable(std::exception_ptr failure);

// The user cancelled the step; nothing went wrong.
bool isCancelled(std::exception_ptr failure);

} // namespace ostrel
