/*
 * Turns a stored exception into the sentence a user reads, or into a yes or no about its kind. The
 * functions rethrow the exception_ptr to get at its type: a MatrixError is worded or tested here,
 * while another exception goes to describeException() or counts as no. The pointer must hold an
 * exception, since rethrowing a null one is undefined.
 */
#include "features/auth/domain/sign_in_failure.h"

#include "core/providers/async_value.h"
#include "matrix/errors/matrix_error.h"

namespace ostrel {

namespace {

using matrix::ErrorLayer;
using matrix::MatrixError;
using matrix::NetworkFault;

QString reasonOf(NetworkFault fault)
{
    switch (fault) {
    case NetworkFault::Refused: return QStringLiteral("connection refused");
    case NetworkFault::HostNotFound: return QStringLiteral("host not found");
    case NetworkFault::TimedOut: return QStringLiteral("no answer (timed out)");
    case NetworkFault::Secure: return QStringLiteral("secure connection failed");
    // None and Other have no wording of their own and leave the switch for the general text.
    case NetworkFault::None:
    case NetworkFault::Other: break;
    }
    return QStringLiteral("network error");
}

// Host and port as typed in an address bar: the port only when there is one.
QString hostAndPort(const QUrl &address)
{
    return address.port() < 0 ? address.host() : QStringLiteral("%1:%2").arg(address.host()).arg(address.port());
}

QString describe(const MatrixError &error)
{
    // The fault is tested before the layer, so an unanswered request reads "Cannot reach ..."
    // whatever layer the error carries.
    if (error.networkFault() != NetworkFault::None)
        return QStringLiteral("Cannot reach %1: %2").arg(hostAndPort(error.unreachedAddress()), reasonOf(error.networkFault()));
    switch (error.layer()) {
    case ErrorLayer::Http: return QStringLiteral("The server answered ") + error.message().trimmed();
    case ErrorLayer::Parse: return QStringLiteral("The server's answer could not be read: ") + error.message();
    case ErrorLayer::Storage: return QStringLiteral("Local storage failed: ") + error.message();
    case ErrorLayer::Transport:
    case ErrorLayer::Protocol: break;
    }
    return error.message();
}

template<typename Test>
bool matrixErrorWhere(std::exception_ptr failure, Test test)
{
    try {
        std::rethrow_exception(failure);
    } catch (const MatrixError &error) {
        return test(error);
    } catch (...) {
        return false;
    }
}

} // namespace

QString signInFailureText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const MatrixError &error) {
        return describe(error);
    } catch (...) {
        return describeException(std::current_exception());
    }
}

bool isUnreachable(std::exception_ptr failure)
{
    return matrixErrorWhere(failure, [](const MatrixError &error) { return error.networkFault() != NetworkFault::None; });
}

bool isCancelled(std::exception_ptr failure)
{
    return matrixErrorWhere(failure, [](const MatrixError &error) { return error.isCancelled(); });
}

} // namespace ostrel
