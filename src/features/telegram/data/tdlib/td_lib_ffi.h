#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>

namespace ostrel {

// The native client handle of TDLib's JSON interface: opaque, owned by
// whoever created it until it is destroyed.
using TdClientHandle = void *;

// TDLib's five JSON entry points, as native functions.
struct TdJsonFunctions
{
    TdClientHandle (*create)() = nullptr;
    void (*send)(TdClientHandle client, const char *request) = nullptr;
    const char *(*receive)(TdClientHandle client, double timeoutSeconds) = nullptr;
    const char *(*execute)(TdClientHandle client, const char *request) = nullptr;
    void (*destroy)(TdClientHandle client) = nullptr;
};

// Why TDLib's library could not be opened or lacks an entry point.
class TdLibLoadFailure : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Makes TDLib's JSON entry points callable with Qt texts. It knows nothing of
// the JSON content beyond the one synchronous request it issues itself.
// Calls may come from any thread; TDLib allows it for different clients, and
// TdLibClient keeps each client's receive calls on one thread.
class TdLibFfi
{
public:
    static constexpr const char *fileName = "libtdjson.so";
    // Names another library with TDLib's JSON entry points to open instead
    // (the stand-in Telegram world of the tests).
    static constexpr const char *libraryVariable = "OSTREL_TDJSON";
    // The ELF section by which a library declares that it carries nothing of
    // its own that the program links too, so needs no deep binding: the one
    // kind a build with AddressSanitizer (which refuses deep binding) opens.
    static constexpr const char *noDeepBindSection = ".ostrel_no_deepbind";

    // Over entry points resolved elsewhere (a stand-in in tests).
    explicit TdLibFfi(const TdJsonFunctions &functions);

    // Opens the library (with its own symbols bound first: it carries its own
    // OpenSSL) and resolves the five entry points. Throws TdLibLoadFailure.
    static TdJsonFunctions open(const QString &path);
    // Where the library is looked for: the file OSTREL_TDJSON names; else
    // the working directory, beside the executable, then the system's
    // library search (the bare file name).
    static QString locate();

    TdClientHandle create() const;
    // `request` is the UTF-8 JSON text of one request.
    void send(TdClientHandle client, const QByteArray &request) const;
    // The next answer or update, or nothing when none came within the time;
    // bytes that are not UTF-8 become replacement characters.
    std::optional<QString> receive(TdClientHandle client, double timeoutSeconds) const;
    // Turns TDLib's own logging down to errors and warnings; its answer.
    std::optional<QString> execute(TdClientHandle client) const;
    void destroy(TdClientHandle client) const;

private:
    TdJsonFunctions m_functions;
};

} // namespace ostrel
