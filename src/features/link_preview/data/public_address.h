#pragma once

#include <QHostAddress>

namespace ostrel {

// Whether the address is one of the public internet: not loopback, private,
// shared (carrier-grade NAT), link-local, unique-local, multicast, broadcast,
// documentation, benchmarking or otherwise reserved. An IPv4 address inside
// IPv6 (mapped, compatible, NAT64 or 6to4) is judged as that IPv4 address.
bool isPublicAddress(const QHostAddress &address);

} // namespace ostrel
