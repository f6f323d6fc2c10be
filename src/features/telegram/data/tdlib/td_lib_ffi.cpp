#include "features/telegram/data/tdlib/td_lib_ffi.h"

#include "matrix/runtime_library.h"

#include <QLibrary>

namespace ostrel {

namespace {

const char *const verbosityRequest = R"({"@type":"setLogVerbosityLevel","new_verbosity_level":2})";

template <typename Function>
void resolve(QLibrary &library, const char *symbol, Function &target)
{
    auto *address = library.resolve(symbol);
    if (!address)
        throw TdLibLoadFailure(QStringLiteral("%1 has no symbol %2").arg(library.fileName(), QLatin1String(symbol)).toStdString());
    target = reinterpret_cast<Function>(address);
}

std::optional<QString> decoded(const char *text)
{
    if (!text)
        return std::nullopt;
    return QString::fromUtf8(text);
}

} // namespace

TdLibFfi::TdLibFfi(const TdJsonFunctions &functions) : m_functions(functions) {}

TdJsonFunctions TdLibFfi::open(const QString &path)
{
#ifdef __SANITIZE_ADDRESS__
    // AddressSanitizer aborts the process on a RTLD_DEEPBIND load.
    throw TdLibLoadFailure("TDLib cannot be opened in a build with AddressSanitizer");
#endif
    // The library stays loaded for the rest of the run: QLibrary's destructor
    // does not unload it.
    QLibrary library(path);
    library.setLoadHints(QLibrary::DeepBindHint);
    if (!library.load())
        throw TdLibLoadFailure(library.errorString().toStdString());
    TdJsonFunctions functions;
    resolve(library, "td_json_client_create", functions.create);
    resolve(library, "td_json_client_send", functions.send);
    resolve(library, "td_json_client_receive", functions.receive);
    resolve(library, "td_json_client_execute", functions.execute);
    resolve(library, "td_json_client_destroy", functions.destroy);
    return functions;
}

QString TdLibFfi::locate()
{
    const QString named = qEnvironmentVariable(libraryVariable);
    if (!named.isEmpty())
        return named;
    return matrix::locateRuntimeLibrary(QLatin1String(fileName));
}

TdClientHandle TdLibFfi::create() const
{
    return m_functions.create();
}

void TdLibFfi::send(TdClientHandle client, const QByteArray &request) const
{
    // QByteArray keeps its bytes NUL-terminated and frees them on every path.
    m_functions.send(client, request.constData());
}

std::optional<QString> TdLibFfi::receive(TdClientHandle client, double timeoutSeconds) const
{
    return decoded(m_functions.receive(client, timeoutSeconds));
}

std::optional<QString> TdLibFfi::execute(TdClientHandle client) const
{
    return decoded(m_functions.execute(client, verbosityRequest));
}

void TdLibFfi::destroy(TdClientHandle client) const
{
    m_functions.destroy(client);
}

} // namespace ostrel
