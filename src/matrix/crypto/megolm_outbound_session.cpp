/*
 * Wraps the sending side of a Megolm session, either newly created or restored from a pickle.
 * Encrypting moves the ratchet forward, so the session key, the message index and the pickle all
 * depend on when they are taken.
 */
#include "matrix/crypto/megolm_outbound_session.h"

namespace ostrel::matrix::crypto {

using detail::api;

MegolmOutboundSession::MegolmOutboundSession()
    : m_handle(detail::construct(api().group_session_free, api().group_session_new))
{
}

MegolmOutboundSession::MegolmOutboundSession(detail::Handle<vzb_group_session> handle)
    : m_handle(std::move(handle))
{
}

MegolmOutboundSession MegolmOutboundSession::fromPickle(const QString &pickle, const QByteArray &key)
{
    return MegolmOutboundSession(
        detail::unpickle(api().group_session_free, api().group_session_unpickle, pickle, key));
}

QString MegolmOutboundSession::sessionId() const
{
    return detail::textResult(api().group_session_id, m_handle.get());
}

// The key starts at the current index: taken after three messages (indexes 0 to 2), it decrypts
// from 3 on. Take it before encrypting a message its receivers must read.
QString MegolmOutboundSession::sessionKey() const
{
    return detail::textResult(api().group_session_key, m_handle.get());
}

quint32 MegolmOutboundSession::messageIndex() const
{
    return detail::valueResult<uint32_t>(api().group_session_message_index, m_handle.get());
}

// Advances the ratchet, so an earlier pickle is then stale: restoring it would reuse message
// indexes.
QString MegolmOutboundSession::encrypt(const QByteArray &plaintext)
{
    return detail::textResult(api().group_session_encrypt, m_handle.get(), detail::data(plaintext),
                              size_t(plaintext.size()));
}

QString MegolmOutboundSession::pickle(const QByteArray &key) const
{
    return detail::pickle(api().group_session_pickle, m_handle.get(), key);
}

} // namespace ostrel::matrix::crypto
