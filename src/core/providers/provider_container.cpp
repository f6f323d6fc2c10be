/*
 * A read looks the value up by provider and key and builds it on a miss; the factory may read
 * further values, so builds nest. A watch is noted on both sides: the watched entry lists its
 * dependents, and the watcher's dependencies wait in a side map until its own entry is stored.
 * Dropping an entry follows both lists.
 */
#include "core/providers/provider_container.h"

#include <QEvent>

#include <algorithm>

namespace ostrel {

ProviderContainer::ProviderContainer(QObject *parent) : QObject(parent) {}

ProviderContainer::~ProviderContainer()
{
    // Values built later may use values built earlier: drop them newest first.
    while (!m_entries.empty()) {
        // One drop can take dependents with it, so the newest is searched for afresh each round.
        auto newest = std::max_element(m_entries.begin(), m_entries.end(), [](const auto &a, const auto &b) {
            return a.second.buildOrder < b.second.buildOrder;
        });
        dispose(newest->first);
    }
    // Values that are QObjects were released with deleteLater; finish them now,
    // while everything they may touch on destruction still exists.
    if (QCoreApplication::instance())
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

std::shared_ptr<void> ProviderContainer::readEntry(const Key &key, const Key *dependent, const Builder &build)
{
    auto found = m_entries.find(key);
    Entry &entry = found != m_entries.end() ? found->second : buildEntry(key, build);
    if (dependent) {
        if (std::find(entry.dependents.begin(), entry.dependents.end(), *dependent) == entry.dependents.end())
            entry.dependents.push_back(*dependent);
        // The watcher is still being built: its entry takes this note when stored.
        m_pendingDependencies[*dependent].push_back(key);
    }
    return entry.value;
}

ProviderContainer::Entry &ProviderContainer::buildEntry(const Key &key, const Builder &build)
{
    // The keys under construction form a stack: if A reads B and B reads A, the second A is found
    // here instead of recursing without end.
    if (std::find(m_building.begin(), m_building.end(), key) != m_building.end())
        throw std::logic_error("Provider depends on itself: " + key.provider->name().toStdString());

    m_building.push_back(key);
    Ref ref(*this, key);
    std::shared_ptr<void> value;
    try {
        auto override = m_overrides.find(key.provider);
        value = override != m_overrides.end() ? override->second(ref, key.key) : build(ref);
    } catch (...) {
        // No entry will own these, so they are undone by hand; a key left in the stack would make
        // the next read look like a cycle.
        m_building.pop_back();
        m_pendingDependencies.erase(key);
        for (auto &connection : ref.m_connections)
            QObject::disconnect(connection);
        throw;
    }
    m_building.pop_back();

    Entry entry;
    entry.value = std::move(value);
    entry.disposers = std::move(ref.m_disposers);
    entry.connections = std::move(ref.m_connections);
    // Numbered after the factory returns, so what it read has a lower number: A reading B gives B
    // 0 and A 1, and the destructor drops A first.
    entry.buildOrder = m_nextBuildOrder++;
    if (auto pending = m_pendingDependencies.find(key); pending != m_pendingDependencies.end()) {
        entry.dependencies = std::move(pending->second);
        m_pendingDependencies.erase(pending);
    }
    return m_entries.insert_or_assign(key, std::move(entry)).first->second;
}

void ProviderContainer::invalidate(const ProviderBase &provider)
{
    // Keys are copied first because dispose erases from the map, dependents included, which would
    // break a running iteration.
    std::vector<Key> keys;
    for (const auto &[key, entry] : m_entries) {
        if (key.provider == &provider)
            keys.push_back(key);
    }
    for (const auto &key : keys)
        dispose(key);
}

void ProviderContainer::invalidate(const ProviderBase &provider, const QString &key)
{
    dispose({&provider, key});
}

bool ProviderContainer::contains(const ProviderBase &provider, const QString &key) const
{
    return m_entries.contains({&provider, key});
}

void ProviderContainer::dispose(Key key)
{
    auto found = m_entries.find(key);
    if (found == m_entries.end())
        return;
    // Taken out first, so that anything the disposers trigger sees it gone.
    Entry entry = std::move(found->second);
    m_entries.erase(found);

    for (auto &connection : entry.connections)
        QObject::disconnect(connection);
    for (auto disposer = entry.disposers.rbegin(); disposer != entry.disposers.rend(); ++disposer)
        (*disposer)();
    // A watched value that lives on must forget this key, or its later drop would take down a
    // rebuilt value that no longer watches it.
    for (const auto &dependency : entry.dependencies) {
        if (auto watched = m_entries.find(dependency); watched != m_entries.end())
            std::erase(watched->second.dependents, key);
    }
    // The value is still held here while the entries that watch it are dropped.
    for (const auto &dependent : entry.dependents)
        dispose(dependent);
    entry.value.reset();
    Q_EMIT invalidated(key.provider, key.key);
}

} // namespace ostrel
