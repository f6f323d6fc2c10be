#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <list>
#include <optional>

namespace ostrel {

// Decrypted attachments by content address, for the run, so that scrolling
// back to a picture or opening it after its thumbnail decrypts nothing
// again. Bounded: past `maxBytes` the least recently used go first; an
// attachment larger than the bound is not kept.
class DecryptedMediaCache
{
public:
    static constexpr qint64 maxBytes = 100LL * 1024 * 1024;

    explicit DecryptedMediaCache(qint64 capacity = maxBytes) : m_capacity(capacity) {}

    std::optional<QByteArray> find(const QString &url);
    void insert(const QString &url, const QByteArray &bytes);
    qint64 size() const { return m_size; }

private:
    struct Item
    {
        QString url;
        QByteArray bytes;
    };

    void drop(std::list<Item>::iterator item);

    qint64 m_capacity;
    qint64 m_size = 0;
    std::list<Item> m_items; // most recently used first
    QHash<QString, std::list<Item>::iterator> m_index;
};

} // namespace ostrel
