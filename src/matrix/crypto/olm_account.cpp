/*
 * Wraps one library account behind an owning handle and turns each method into a call through the
 * function table from api(). A failed status becomes a thrown CryptoError, and text results are
 * copied out of library buffers before those are released. Generating keys, marking them and
 * accepting a pre-key message change the account in place, so a pickle taken before such a call no
 * longer matches it. Publishing follows an order: generate, list, upload, then mark as published.
 */
#include "matrix/crypto/olm_account.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace ostrel::matrix::crypto {

using detail::api;

namespace {

// The library lists keys as a JSON object of strings.
QMap<QString, QString> keyMap(const QString &json)
{
    // Text that is not a JSON object gives an empty object here, and so an empty map rather than
    // an error; a value that is not a string becomes an empty string below.
    const QJsonObject object = QJsonDocument::fromJson(json.toUtf8()).object();
    QMap<QString, QString> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.insert(it.key(), it.value().toString());
    return keys;
}

} // namespace

OlmAccount::OlmAccount()
    : m_handle(detail::construct(api().account_free, api().account_new))
{
}

OlmAccount::OlmAccount(detail::Handle<vzb_account> handle)
    : m_handle(std::move(handle))
{
}

OlmAccount OlmAccount::fromPickle(const QString &pickle, const QByteArray &key)
{
    return OlmAccount(detail::unpickle(api().account_free, api().account_unpickle, pickle, key));
}

QString OlmAccount::curve25519Key() const
{
    return detail::textResult(api().account_curve25519_key, m_handle.get());
}

QString OlmAccount::ed25519Key() const
{
    return detail::textResult(api().account_ed25519_key, m_handle.get());
}

QString OlmAccount::sign(const QByteArray &message) const
{
    return detail::textResult(api().account_sign, m_handle.get(), detail::data(message), size_t(message.size()));
}

size_t OlmAccount::maxNumberOfOneTimeKeys() const
{
    return detail::valueResult<size_t>(api().account_max_number_of_one_time_keys, m_handle.get());
}

void OlmAccount::generateOneTimeKeys(size_t count)
{
    detail::check(api().account_generate_one_time_keys(m_handle.get(), count));
}

QMap<QString, QString> OlmAccount::oneTimeKeys() const
{
    return keyMap(detail::textResult(api().account_one_time_keys, m_handle.get()));
}

void OlmAccount::generateFallbackKey()
{
    detail::check(api().account_generate_fallback_key(m_handle.get()));
}

QMap<QString, QString> OlmAccount::fallbackKey() const
{
    return keyMap(detail::textResult(api().account_fallback_key, m_handle.get()));
}

// Call this only after the listed keys have reached the server: once marked, they no longer appear
// in oneTimeKeys() or fallbackKey().
void OlmAccount::markKeysAsPublished()
{
    detail::check(api().account_mark_keys_as_published(m_handle.get()));
}

OlmSession OlmAccount::createOutboundSession(const QString &identityKey, const QString &oneTimeKey) const
{
    const detail::Utf8 identity(identityKey), oneTime(oneTimeKey);
    return OlmSession(detail::construct(api().session_free, api().account_create_outbound_session, m_handle.get(),
                                        identity.data(), identity.size(), oneTime.data(), oneTime.size()));
}

InboundOlmSession OlmAccount::createInboundSession(const QString &theirIdentityKey, const QString &preKeyMessage)
{
    const detail::Utf8 identity(theirIdentityKey), message(preKeyMessage);
    // This call yields a session and a plaintext, so construct() does not fit. The raw pointer
    // gets its owner only after check() has passed.
    vzb_session *session = nullptr;
    detail::LibraryBuffer plaintext;
    detail::check(api().account_create_inbound_session(m_handle.get(), identity.data(), identity.size(),
                                                       message.data(), message.size(), &session,
                                                       plaintext.out()));
    // Braces evaluate left to right, so the session is owned before the plaintext is copied and is
    // freed if that copy throws.
    return {OlmSession(detail::Handle<vzb_session>(session, api().session_free)), plaintext.bytes()};
}

QString OlmAccount::pickle(const QByteArray &key) const
{
    return detail::pickle(api().account_pickle, m_handle.get(), key);
}

} // namespace ostrel::matrix::crypto
