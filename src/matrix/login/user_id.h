#pragma once

#include <QString>

namespace ostrel::matrix {

// Whether `id` is `sigil`, then a local part of printable ASCII other than
// ":", then ":" and a server name (a DNS name, an IPv4 address or a bracketed
// IPv6 address, with an optional port), at most 255 characters in all: the
// form user ids and room ids share.
bool hasServerScopedIdForm(QChar sigil, const QString &id);

// Whether `id` is `sigil` and an opaque id of the same printable ASCII,
// with no server name: the form of the room ids of later room versions.
bool hasOpaqueIdForm(QChar sigil, const QString &id);

// Whether `userId` has the form of a Matrix user id, "@" localpart ":"
// server name: a localpart of printable ASCII other than ":" (the historical
// grammar, which servers still issue), a server name that is a DNS name, an
// IPv4 address or a bracketed IPv6 address with an optional port, and at
// most 255 characters in all. Everything a login answer names must pass.
bool isValidUserId(const QString &userId);

// `userId` when it is valid; otherwise throws a protocol MatrixError.
QString requireUserId(QString userId);

} // namespace ostrel::matrix
