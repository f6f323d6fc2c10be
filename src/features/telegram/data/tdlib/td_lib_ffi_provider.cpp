/*
 * Opens TDLib, remembers why that failed, and quiets its logging through a short-lived client.
 * Failures to open become a null binding plus a stored text, not an exception for the caller.
 */
#include "features/telegram/data/tdlib/td_lib_ffi_provider.h"

#include "core/utils/logger.h"

#include <QMutex>

namespace ostrel {

namespace {

QMutex loadErrorLock;
std::optional<QString> loadError;

void recordLoadError(std::optional<QString> error)
{
    // The lock lets one thread load while another asks for the error; tdLibLoadError() returns a
    // copy made under it.
    const QMutexLocker locker(&loadErrorLock);
    loadError = std::move(error);
}

// TDLib logs at length by default; a failure here leaves it as it is.
void lowerLogVerbosity(const TdLibFfi &binding)
{
    try {
        TdClientHandle client = binding.create();
        binding.execute(client);
        binding.destroy(client);
    } catch (...) {
    }
}

} // namespace

std::shared_ptr<TdLibFfi> loadTdLibBinding(const QString &path)
{
    std::shared_ptr<TdLibFfi> binding;
    try {
        binding = std::make_shared<TdLibFfi>(TdLibFfi::open(path));
    } catch (const std::exception &failure) {
        const QString error = QStringLiteral("TDLib load failed: ") + QString::fromUtf8(failure.what());
        Logger(QStringLiteral("TelegramProviders")).warning(error);
        recordLoadError(error);
        return nullptr;
    }
    // Cleared before the logging request, whose failure does not count as a failed load.
    recordLoadError(std::nullopt);
    lowerLogVerbosity(*binding);
    return binding;
}

std::optional<QString> tdLibLoadError()
{
    const QMutexLocker locker(&loadErrorLock);
    return loadError;
}

} // namespace ostrel
