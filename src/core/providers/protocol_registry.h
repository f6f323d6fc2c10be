#pragma once

#include <QString>

#include <memory>
#include <vector>

namespace ostrel {

// The protocols that plug into one feature (the room list, the account
// flows) through an interface the feature owns, `Protocol`, which names
// itself with protocol(). Filled once where the program is put together;
// read by the feature.
template <typename Protocol>
class ProtocolRegistry
{
public:
    void add(std::shared_ptr<Protocol> protocol) { m_protocols.push_back(std::move(protocol)); }
    const std::vector<std::shared_ptr<Protocol>> &all() const { return m_protocols; }
    // The protocol of that name; null when none is registered.
    std::shared_ptr<Protocol> find(const QString &name) const
    {
        for (const std::shared_ptr<Protocol> &protocol : m_protocols) {
            if (protocol->protocol() == name)
                return protocol;
        }
        return nullptr;
    }

private:
    std::vector<std::shared_ptr<Protocol>> m_protocols;
};

} // namespace ostrel
