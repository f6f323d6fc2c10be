#include "features/telegram/data/tdlib/td_lib_ffi.h"

#include "matrix/runtime_library.h"

#include <QFile>
#include <QLibrary>

#include <elf.h>

#include <cstring>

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

#ifdef __SANITIZE_ADDRESS__
// Whether the ELF file at `path` has a section named `name`. Read from the
// file, so that nothing of a library runs before it is judged.
bool hasSection(const QString &path, const char *name)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 size = file.size();
    const uchar *bytes = file.map(0, size);
    if (!bytes || size < qint64(sizeof(Elf64_Ehdr)) || std::memcmp(bytes, ELFMAG, SELFMAG) != 0 || bytes[EI_CLASS] != ELFCLASS64)
        return false;
    Elf64_Ehdr header;
    std::memcpy(&header, bytes, sizeof header);
    const auto sectionAt = [&](quint64 index, Elf64_Shdr &section) {
        const quint64 offset = header.e_shoff + index * sizeof(Elf64_Shdr);
        if (header.e_shentsize != sizeof(Elf64_Shdr) || offset + sizeof(Elf64_Shdr) > quint64(size))
            return false;
        std::memcpy(&section, bytes + offset, sizeof section);
        return true;
    };
    Elf64_Shdr names;
    if (!sectionAt(header.e_shstrndx, names) || names.sh_offset + names.sh_size > quint64(size))
        return false;
    const std::size_t length = std::strlen(name);
    for (quint64 index = 0; index < header.e_shnum; ++index) {
        Elf64_Shdr section;
        if (sectionAt(index, section) && section.sh_name + length < names.sh_size
            && std::memcmp(bytes + names.sh_offset + section.sh_name, name, length + 1) == 0)
            return true;
    }
    return false;
}
#endif

} // namespace

TdLibFfi::TdLibFfi(const TdJsonFunctions &functions) : m_functions(functions) {}

TdJsonFunctions TdLibFfi::open(const QString &path)
{
    // The library stays loaded for the rest of the run: QLibrary's destructor
    // does not unload it.
    QLibrary library(path);
#ifdef __SANITIZE_ADDRESS__
    // AddressSanitizer aborts the process on a RTLD_DEEPBIND load: only a
    // library that declares it needs no deep binding (the tests' stand-in)
    // is opened, without it.
    if (!hasSection(path, noDeepBindSection))
        throw TdLibLoadFailure("TDLib cannot be opened in a build with AddressSanitizer");
#else
    library.setLoadHints(QLibrary::DeepBindHint);
#endif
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
