/*
 * Wraps a native inbound group session so that received room messages can be decrypted. The three
 * factories differ only in which native constructor they call; each ends in a handle that the
 * object owns and that every other method passes back to the library. Text and numbers come back
 * through the shared detail helpers, which also deal with failures.
 */
#include "matrix/crypto/megolm_inbound_session.h"

namespace ostrel::matrix::crypto {

using detail::api;

// Takes over the handle; the factories pass the matching free function when they make it, so
// release needs no code here.
MegolmInboundSession::MegolmInboundSession(detail::Handle<vzb_inbound_group_session> handle)
    : m_handle(std::move(handle))
{
}

MegolmInboundSession MegolmInboundSession::fromSessionKey(const QString &sessionKey)
{
    return MegolmInboundSession(
        detail::constructFromText(api().inbound_group_session_free, api().inbound_group_session_new, sessionKey));
}

MegolmInboundSession MegolmInboundSession::fromExportedKey(const QString &exportedKey)
{
    return MegolmInboundSession(
        detail::constructFromText(api().inbound_group_session_free, api().inbound_group_session_import, exportedKey));
}

MegolmInboundSession MegolmInboundSession::fromPickle(const QString &pickle, const QByteArray &key)
{
    return MegolmInboundSession(
        detail::unpickle(api().inbound_group_session_free, api().inbound_group_session_unpickle, pickle, key));
}

QString MegolmInboundSession::sessionId() const
{
    return detail::textResult(api().inbound_group_session_id, m_handle.get());
}

quint32 MegolmInboundSession::firstKnownIndex() const
{
    return detail::valueResult<uint32_t>(api().inbound_group_session_first_known_index, m_handle.get());
}

QString MegolmInboundSession::exportAt(quint32 index)
{
    return detail::textResult(api().inbound_group_session_export_at, m_handle.get(), index);
}

// The library fills two outputs, the plaintext buffer and the message index. The status is checked
// before the buffer is copied into the result, so a failed decryption throws and no partial result
// reaches the caller.
MegolmPlaintext MegolmInboundSession::decrypt(const QString &ciphertext)
{
    const detail::Utf8 text(ciphertext);
    detail::LibraryBuffer plaintext;
    MegolmPlaintext result;
    detail::check(api().inbound_group_session_decrypt(m_handle.get(), text.data(), text.size(), plaintext.out(),
                                                      &result.messageIndex));
    result.plaintext = plaintext.bytes();
    return result;
}

QString MegolmInboundSession::pickle(const QByteArray &key) const
{
    return detail::pickle(api().inbound_group_session_pickle, m_handle.get(), key);
}

} // namespace ostrel::matrix::crypto
