/*
 * Fills the function table in a fixed order: open the file, look up each listed symbol, then
 * compare the interface version. A failure at any step throws, so callers never receive a partly
 * filled table.
 */
#include "matrix/crypto/vodozemac_library.h"

#include "matrix/crypto/crypto_error.h"
#include "matrix/runtime_library.h"

#include <QLibrary>

namespace ostrel::matrix::crypto {

namespace {

template <typename Function>
Function resolve(QLibrary &library, const char *symbol)
{
    auto *address = library.resolve(symbol);
    if (!address)
        throw CryptoLibraryError(QStringLiteral("%1 has no symbol %2")
                                     .arg(library.fileName(), QLatin1String(symbol))
                                     .toStdString());
    return reinterpret_cast<Function>(address);
}

} // namespace

const VodozemacApi &VodozemacLibrary::api()
{
    // A local static is initialised once even when threads race to it, and stays uninitialised if
    // load() throws.
    static const VodozemacApi loaded = load(locate());
    return loaded;
}

VodozemacApi VodozemacLibrary::load(const QString &path)
{
    // The library stays loaded for the rest of the process: QLibrary's
    // destructor does not unload it.
    QLibrary library(path);
    if (!library.load())
        throw CryptoLibraryError(library.errorString().toStdString());

    VodozemacApi api;
// For sas_new this becomes api.sas_new = resolve<decltype(api.sas_new)>(library, "vzb_sas_new").
// The version check has to come after the list, since abi_version is itself one of the resolved
// pointers.
#define OSTREL_VODOZEMAC_RESOLVE(name) api.name = resolve<decltype(api.name)>(library, "vzb_" #name);
    OSTREL_VODOZEMAC_FUNCTIONS(OSTREL_VODOZEMAC_RESOLVE)
#undef OSTREL_VODOZEMAC_RESOLVE

    if (const auto version = api.abi_version(); version != VZB_ABI_VERSION)
        throw CryptoLibraryError(QStringLiteral("%1 implements interface version %2, not %3")
                                     .arg(library.fileName())
                                     .arg(version)
                                     .arg(VZB_ABI_VERSION)
                                     .toStdString());
    return api;
}

QString VodozemacLibrary::locate()
{
    return locateRuntimeLibrary(QLatin1String(fileName));
}

} // namespace ostrel::matrix::crypto
