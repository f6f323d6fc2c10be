/*
 * Runs the key agreement in two stages: Sas gives out a public key, then diffieHellman() turns the
 * other side's key into an EstablishedSas with its own handle. Codes and MACs come from that
 * second object, which does not depend on the Sas staying alive.
 */
#include "matrix/crypto/sas.h"

namespace ostrel::matrix::crypto {

using detail::api;

EstablishedSas::EstablishedSas(detail::Handle<vzb_established_sas> handle)
    : m_handle(std::move(handle))
{
}

std::array<quint8, 6> EstablishedSas::bytes(const QString &info) const
{
    const detail::Utf8 text(info);
    // The caller supplies the memory here, so no LibraryBuffer is needed; the library is told the
    // size, 6.
    std::array<quint8, 6> result{};
    detail::check(api().established_sas_bytes(m_handle.get(), text.data(), text.size(), result.data(), result.size()));
    return result;
}

QString EstablishedSas::calculateMac(const QString &input, const QString &info) const
{
    const detail::Utf8 inputText(input), infoText(info);
    return detail::textResult(api().established_sas_calculate_mac, m_handle.get(), inputText.data(),
                              inputText.size(), infoText.data(), infoText.size());
}

bool EstablishedSas::verifyMac(const QString &input, const QString &info, const QString &mac) const
{
    const detail::Utf8 inputText(input), infoText(info), macText(mac);
    // Unlike check(), verified() turns a mismatch or undecodable MAC into false; other failures,
    // such as an invalid argument, still throw.
    return detail::verified(api().established_sas_verify_mac(m_handle.get(), inputText.data(), inputText.size(),
                                                             infoText.data(), infoText.size(), macText.data(),
                                                             macText.size()));
}

Sas::Sas()
    : m_handle(detail::construct(api().sas_free, api().sas_new))
{
}

QString Sas::publicKey() const
{
    return detail::textResult(api().sas_public_key, m_handle.get());
}

EstablishedSas Sas::diffieHellman(const QString &theirPublicKey)
{
    const detail::Utf8 key(theirPublicKey);
    return EstablishedSas(detail::construct(api().established_sas_free, api().sas_diffie_hellman, m_handle.get(),
                                            key.data(), key.size()));
}

} // namespace ostrel::matrix::crypto
