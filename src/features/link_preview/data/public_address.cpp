/*
 * Decides whether an address is a public one by comparing it with fixed lists of reserved subnets.
 * An IPv4 address gets a single list check. An IPv6 address goes through its own list first, and
 * one that passes is searched for an IPv4 address carried in its bytes, which then takes the same
 * path. The lists are built on first use and shared by later calls.
 */
#include "features/link_preview/data/public_address.h"

#include <QList>
#include <QPair>

#include <optional>

namespace ostrel {

namespace {

using Subnet = QPair<QHostAddress, int>;

Subnet subnet(const char *text)
{
    return QHostAddress::parseSubnet(QString::fromLatin1(text));
}

const QList<Subnet> &reservedV4()
{
    static const QList<Subnet> ranges{
        subnet("0.0.0.0/8"),       subnet("10.0.0.0/8"),      subnet("100.64.0.0/10"),   subnet("127.0.0.0/8"),
        subnet("169.254.0.0/16"),  subnet("172.16.0.0/12"),   subnet("192.0.0.0/24"),    subnet("192.0.2.0/24"),
        subnet("192.88.99.0/24"),  subnet("192.168.0.0/16"),  subnet("198.18.0.0/15"),   subnet("198.51.100.0/24"),
        subnet("203.0.113.0/24"),  subnet("224.0.0.0/4"),     subnet("240.0.0.0/4"),
    };
    return ranges;
}

// Besides the special-purpose ranges, the IPv4-mapped (::ffff:0:0/96) and
// IPv4-translated (::ffff:0:0:0/96) ones: no public host has such an
// address, and a socket given one reaches the IPv4 host it names.
const QList<Subnet> &reservedV6()
{
    static const QList<Subnet> ranges{
        subnet("::ffff:0:0/96"), subnet("::ffff:0:0:0/96"),
        subnet("::/128"),      subnet("::1/128"),     subnet("100::/64"),    subnet("2001::/23"),  subnet("2001:db8::/32"),
        subnet("fc00::/7"),    subnet("fe80::/10"),   subnet("fec0::/10"),   subnet("ff00::/8"),   subnet("3fff::/20"),
        subnet("5f00::/16"),
    };
    return ranges;
}

bool within(const QHostAddress &address, const QList<Subnet> &ranges)
{
    for (const Subnet &range : ranges) {
        if (address.isInSubnet(range))
            return true;
    }
    return false;
}

QHostAddress v4At(const Q_IPV6ADDR &bytes, int offset)
{
    // The first byte is the highest, so 10, 0, 0, 1 becomes 0x0A000001. Without the casts the
    // bytes would shift as int, which a first byte of 128 or more overflows.
    const quint32 value = (quint32(bytes[offset]) << 24) | (quint32(bytes[offset + 1]) << 16) | (quint32(bytes[offset + 2]) << 8)
                          | quint32(bytes[offset + 3]);
    return QHostAddress(value);
}

// The IPv4 address an IPv6 address carries, if any.
std::optional<QHostAddress> embeddedV4(const QHostAddress &address)
{
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    // These forms are read from their last four bytes: 64:ff9b::a00:1 gives 10.0.0.1.
    if (address.isInSubnet(subnet("::/96"))
        || address.isInSubnet(subnet("64:ff9b::/96")) || address.isInSubnet(subnet("64:ff9b:1::/48")))
        return v4At(bytes, 12);
    // Here the IPv4 address follows the 16-bit prefix: 2002:a00:1:: gives 10.0.0.1.
    if (address.isInSubnet(subnet("2002::/16")))
        return v4At(bytes, 2);
    return std::nullopt;
}

} // namespace

bool isPublicAddress(const QHostAddress &address)
{
    if (address.isNull())
        return false;
    if (address.protocol() == QAbstractSocket::IPv4Protocol)
        return !within(address, reservedV4());
    if (within(address, reservedV6()))
        return false;
    // Recurses at most once, since the inner address is IPv4 and is answered above.
    if (const std::optional<QHostAddress> inner = embeddedV4(address))
        return isPublicAddress(*inner);
    return true;
}

} // namespace ostrel
