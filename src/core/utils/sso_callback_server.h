#pragma once

#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <stdexcept>

namespace ostrel {

// How long a callback server waits for the login token.
inline constexpr std::chrono::milliseconds ssoCallbackTimeout = std::chrono::seconds(300);

// What one callback server lets a connection use: a connection that has not
// sent its request within `requestTime` is cut, and while `maxOpen`
// connections wait for their answer a new one takes the place of the oldest,
// which is cut: idle connections cannot keep the browser's redirect out.
struct SsoConnectionLimits
{
    std::chrono::milliseconds requestTime = std::chrono::seconds(10);
    qsizetype maxOpen = 16;
};

// No login token arrived in time. Message: "SSO callback timed out".
class SsoCallbackTimeout : public std::runtime_error
{
public:
    SsoCallbackTimeout();
};

// The callback server could not start listening.
class SsoCallbackServerError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A running single-sign-on callback server. Each start has its own server,
// port, token and timer.
struct SsoCallbackServerHandle
{
    // Stops listening and drops every connection that has not been answered;
    // an answer already given still reaches the browser. Harmless when the
    // server is closed already. Does not end the wait for `loginToken`.
    std::function<QCoro::Task<>()> close;

    // The first login token received, percent-decoded (it may be empty).
    // Fails with SsoCallbackTimeout when none came within the time-out.
    QCoro::Task<QString> loginToken;

    // "http://127.0.0.1:<port>/<path>", where the path is 32 random hex
    // digits: where the homeserver sends the browser back to, with
    // "loginToken" added to the query.
    QString redirectUrl;
};

// Starts an HTTP server on 127.0.0.1 only, at a port the system picks.
//
// The callback is a GET of the redirect address's path whose query carries
// "loginToken" (its first value counts). The path is random, so that a local
// process that finds the port cannot hand in a token of its own choosing. The first callback sets the token, gets status 200 with a
// page that tells the user to return to the program, and stops the server
// listening. Every other request (other path or method, no token, a token
// after the first, a malformed request or a request head over 8 KiB) gets
// status 400 "Missing loginToken parameter". Every answer closes its
// connection; `limits` bound the connections that have not been answered.
// The token is neither logged nor echoed.
//
// After `timeout` without a token the wait fails and the server closes.
// Dropping the handle does not close the server (call `close`); the server is
// freed once the handle is gone and the wait has ended.
// Throws SsoCallbackServerError when it cannot listen.
QCoro::Task<SsoCallbackServerHandle> startSsoCallbackServer(std::chrono::milliseconds timeout = ssoCallbackTimeout,
                                                            SsoConnectionLimits limits = {});

} // namespace ostrel
