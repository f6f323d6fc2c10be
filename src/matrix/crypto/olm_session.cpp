/*
 * Forwards each operation to the library session held in the handle, passing input as pointer and
 * length and copying the output into Qt types. Encrypting and decrypting advance the session's
 * ratchets, so a stored pickle is out of date after either.
 */
#include "matrix/crypto/olm_session.h"

namespace ostrel::matrix::crypto {

using detail::api;

OlmSession::OlmSession(detail::Handle<vzb_session> handle)
    : m_handle(std::move(handle))
{
}

OlmSession OlmSession::fromPickle(const QString &pickle, const QByteArray &key)
{
    return OlmSession(detail::unpickle(api().session_free, api().session_unpickle, pickle, key));
}

QString OlmSession::sessionId() const
{
    return detail::textResult(api().session_id, m_handle.get());
}

OlmMessage OlmSession::encrypt(const QByteArray &plaintext)
{
    // The library writes the type straight into the message, replacing the PreKey default; the
    // type must travel with the body, because decrypt() hands both back to the library.
    OlmMessage message;
    detail::LibraryBuffer ciphertext;
    detail::check(api().session_encrypt(m_handle.get(), detail::data(plaintext), size_t(plaintext.size()),
                                        &message.type, ciphertext.out()));
    message.ciphertext = ciphertext.text();
    return message;
}

QByteArray OlmSession::decrypt(const OlmMessage &message)
{
    const detail::Utf8 ciphertext(message.ciphertext);
    detail::LibraryBuffer plaintext;
    detail::check(api().session_decrypt(m_handle.get(), message.type, ciphertext.data(), ciphertext.size(),
                                        plaintext.out()));
    return plaintext.bytes();
}

bool OlmSession::matchesPreKeyMessage(const QString &ciphertext) const
{
    // False comes only from a call that succeeded; a failed status throws.
    const detail::Utf8 text(ciphertext);
    return detail::valueResult<bool>(api().session_matches_pre_key_message, m_handle.get(), text.data(),
                                     text.size());
}

QString OlmSession::pickle(const QByteArray &key) const
{
    return detail::pickle(api().session_pickle, m_handle.get(), key);
}

} // namespace ostrel::matrix::crypto
