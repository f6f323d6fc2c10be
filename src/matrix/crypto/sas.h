#pragma once

#include "matrix/crypto/vodozemac_call.h"

#include <QByteArray>
#include <QString>

#include <array>

namespace ostrel::matrix::crypto {

// A short authentication string once both sides' keys are exchanged: the
// bytes to show as emoji or numbers, and MACs over the keys being verified.
// Move-only; failures throw CryptoError.
class EstablishedSas
{
public:
    // The 6 bytes that emoji and decimal codes are made from.
    std::array<quint8, 6> bytes(const QString &info) const;
    // The base64 MAC of `input`, bound to `info`.
    QString calculateMac(const QString &input, const QString &info) const;
    // Whether `mac` is calculateMac(input, info) on the other side; a
    // malformed `mac` is simply not valid.
    bool verifyMac(const QString &input, const QString &info, const QString &mac) const;

private:
    friend class Sas;
    explicit EstablishedSas(detail::Handle<vzb_established_sas> handle);

    detail::Handle<vzb_established_sas> m_handle;
};

// The start of a short-authentication-string verification: an ephemeral key
// pair whose public half goes to the other side. Move-only; failures throw
// CryptoError.
class Sas
{
public:
    Sas();

    QString publicKey() const;
    // Agrees on a secret with the other side's public key. Works once: the
    // secret is used up, and a second call throws (Kind::InvalidArgument).
    EstablishedSas diffieHellman(const QString &theirPublicKey);

private:
    detail::Handle<vzb_sas> m_handle;
};

} // namespace ostrel::matrix::crypto
