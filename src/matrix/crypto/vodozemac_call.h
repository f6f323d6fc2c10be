#pragma once

// Plumbing shared by the classes over libvodozemac_bindings: status checks,
// library-owned buffers and owning handles.

#include "matrix/crypto/vodozemac_library.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace ostrel::matrix::crypto::detail {

inline const VodozemacApi &api()
{
    return VodozemacLibrary::api();
}

// Throws CryptoError with the library's message unless `status` is VZB_OK.
void check(vzb_status status);

// The outcome of a verification: true for VZB_OK, false when the proof or its
// encoding is bad, and CryptoError for anything else.
bool verified(vzb_status status);

// Text or bytes as the C interface takes them.
struct Utf8
{
    explicit Utf8(const QString &text)
        : bytes(text.toUtf8())
    {
    }
    const char *data() const { return bytes.constData(); }
    size_t size() const { return size_t(bytes.size()); }

    QByteArray bytes;
};

inline const uint8_t *data(const QByteArray &bytes)
{
    return reinterpret_cast<const uint8_t *>(bytes.constData());
}

// A result buffer filled by the library and released (wiped) on destruction.
class LibraryBuffer
{
public:
    LibraryBuffer() = default;
    LibraryBuffer(const LibraryBuffer &) = delete;
    LibraryBuffer &operator=(const LibraryBuffer &) = delete;
    ~LibraryBuffer() { api().buffer_free(&m_buffer); }

    vzb_buffer *out() { return &m_buffer; }
    QByteArray bytes() const { return QByteArray(chars(), qsizetype(m_buffer.len)); }
    QString text() const { return QString::fromUtf8(chars(), qsizetype(m_buffer.len)); }

private:
    const char *chars() const { return reinterpret_cast<const char *>(m_buffer.data); }

    vzb_buffer m_buffer{nullptr, 0};
};

// Calls `function(arguments..., &buffer)` and returns the buffer as text.
template <typename Function, typename... Arguments>
QString textResult(Function function, Arguments... arguments)
{
    LibraryBuffer result;
    check(function(arguments..., result.out()));
    return result.text();
}

// Calls `function(arguments..., &value)` and returns the value.
template <typename Value, typename Function, typename... Arguments>
Value valueResult(Function function, Arguments... arguments)
{
    Value value{};
    check(function(arguments..., &value));
    return value;
}

// Sole ownership of a library object, released by its free function.
template <typename T>
using Handle = std::unique_ptr<T, void (*)(T *)>;

// Calls a constructor `function(arguments..., &handle)` and takes ownership.
template <typename T, typename Function, typename... Arguments>
Handle<T> construct(void (*release)(T *), Function function, Arguments... arguments)
{
    T *raw = nullptr;
    check(function(arguments..., &raw));
    return Handle<T>(raw, release);
}

// Calls a constructor whose first input is text: `function(text, arguments..., &handle)`.
template <typename T, typename Function, typename... Arguments>
Handle<T> constructFromText(void (*release)(T *), Function function, const QString &text, Arguments... arguments)
{
    const Utf8 utf8(text);
    return construct(release, function, utf8.data(), utf8.size(), arguments...);
}

// Restores an object from its pickle and 32-byte key.
template <typename T, typename Function>
Handle<T> unpickle(void (*release)(T *), Function function, const QString &pickle, const QByteArray &key)
{
    return constructFromText(release, function, pickle, data(key), size_t(key.size()));
}

// Pickles the object behind `handle` with a 32-byte key.
template <typename T, typename Function>
QString pickle(Function function, const T *handle, const QByteArray &key)
{
    return textResult(function, handle, data(key), size_t(key.size()));
}

} // namespace ostrel::matrix::crypto::detail
