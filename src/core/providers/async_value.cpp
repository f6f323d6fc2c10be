/*
 * Rethrows a captured exception to learn its type, then returns its message or a fixed text.
 */
#include "core/providers/async_value.h"

namespace ostrel {

QString describeException(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &exception) {
        return QString::fromUtf8(exception.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace ostrel
