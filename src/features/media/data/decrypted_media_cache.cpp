/*
 * Keeps a list in order of use and an index of iterators into it, which change together.
 */
#include "features/media/data/decrypted_media_cache.h"

namespace ostrel {

std::optional<QByteArray> DecryptedMediaCache::find(const QString &url)
{
    const auto found = m_index.constFind(url);
    if (found == m_index.cend())
        return std::nullopt;
    // Splicing moves the node without invalidating its iterator, so the index stays correct.
    m_items.splice(m_items.begin(), m_items, *found);
    return m_items.front().bytes;
}

void DecryptedMediaCache::insert(const QString &url, const QByteArray &bytes)
{
    if (const auto found = m_index.constFind(url); found != m_index.cend())
        drop(*found);
    if (bytes.size() > m_capacity)
        return;
    // Ends at the latest with an empty list, since the new bytes alone fit.
    while (m_size + bytes.size() > m_capacity)
        drop(std::prev(m_items.end()));
    m_items.push_front(Item{url, bytes});
    m_index.insert(url, m_items.begin());
    m_size += bytes.size();
}

void DecryptedMediaCache::drop(std::list<Item>::iterator item)
{
    // The erase comes last, because the size and the key are read from the item.
    m_size -= item->bytes.size();
    m_index.remove(item->url);
    m_items.erase(item);
}

} // namespace ostrel
