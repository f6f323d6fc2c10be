#pragma once

#include "core/providers/provider.h"

#include <QCoreApplication>
#include <QObject>

#include <compare>
#include <map>
#include <stdexcept>
#include <vector>

namespace ostrel {

// The application-wide container of lazily built, watched values.
//
// A value is built by its provider's factory on first read and kept until it
// is invalidated. A factory that watches another provider (Ref::watch) is
// invalidated with it; one that names a signal (Ref::rebuildWhen) is
// invalidated when the signal fires. Invalidation only drops the value: the
// next read builds it again. Everything here runs on the thread that owns the
// container (the GUI thread).
class ProviderContainer : public QObject
{
    Q_OBJECT

public:
    explicit ProviderContainer(QObject *parent = nullptr);
    ~ProviderContainer() override;

    template<typename T>
    std::shared_ptr<T> read(const Provider<T> &provider)
    {
        return readAs(provider, nullptr);
    }

    template<typename T>
    std::shared_ptr<T> read(const FamilyProvider<T> &provider, const QString &key)
    {
        return readAs(provider, key, nullptr);
    }

    // Drops every value of the provider (each key of a family) and, with them,
    // every value that watches one of them.
    void invalidate(const ProviderBase &provider);
    void invalidate(const ProviderBase &provider, const QString &key);

    bool contains(const ProviderBase &provider, const QString &key = {}) const;

    // Replaces a provider's factory; for tests, before the provider is read.
    template<typename T>
    void overrideWith(const Provider<T> &provider, typename Provider<T>::Factory factory)
    {
        m_overrides[&provider] = [factory](Ref &ref, const QString &) { return std::shared_ptr<void>(factory(ref)); };
    }

    template<typename T>
    void overrideWith(const FamilyProvider<T> &provider, typename FamilyProvider<T>::Factory factory)
    {
        m_overrides[&provider] = [factory](Ref &ref, const QString &key) { return std::shared_ptr<void>(factory(ref, key)); };
    }

Q_SIGNALS:
    // Emitted after a value was dropped; `key` is empty outside families.
    void invalidated(const ostrel::ProviderBase *provider, const QString &key);

private:
    friend class Ref;

    struct Key
    {
        const ProviderBase *provider;
        QString key;
        auto operator<=>(const Key &other) const
        {
            if (auto order = std::compare_three_way()(provider, other.provider); order != 0)
                return order;
            return key.compare(other.key) <=> 0;
        }
        bool operator==(const Key &other) const = default;
    };

    using ErasedFactory = std::function<std::shared_ptr<void>(Ref &, const QString &)>;

    struct Entry
    {
        std::shared_ptr<void> value;
        std::vector<Key> dependencies;
        std::vector<Key> dependents;
        std::vector<std::function<void()>> disposers;
        std::vector<QMetaObject::Connection> connections;
        quint64 buildOrder = 0;
    };

    using Builder = std::function<std::shared_ptr<void>(Ref &)>;

    template<typename T>
    std::shared_ptr<T> readAs(const Provider<T> &provider, const Key *dependent)
    {
        return std::static_pointer_cast<T>(
            readEntry({&provider, {}}, dependent, [&provider](Ref &ref) { return std::shared_ptr<void>(provider.factory()(ref)); }));
    }

    template<typename T>
    std::shared_ptr<T> readAs(const FamilyProvider<T> &provider, const QString &key, const Key *dependent)
    {
        return std::static_pointer_cast<T>(readEntry({&provider, key}, dependent, [&provider, key](Ref &ref) {
            return std::shared_ptr<void>(provider.factory()(ref, key));
        }));
    }

    std::shared_ptr<void> readEntry(const Key &key, const Key *dependent, const Builder &build);
    Entry &buildEntry(const Key &key, const Builder &build);
    // By value: the key may be the one inside the entry this erases.
    void dispose(Key key);

    std::map<Key, Entry> m_entries;
    std::vector<Key> m_building;
    std::map<Key, std::vector<Key>> m_pendingDependencies;
    std::map<const ProviderBase *, ErasedFactory> m_overrides;
    quint64 m_nextBuildOrder = 0;
};

// What a factory sees while it builds its value. Valid only during the
// factory call; what must outlast it is recorded through rebuildWhen and
// onDispose.
class Ref
{
public:
    // Reads another value and rebuilds this one when that one is invalidated.
    template<typename T>
    std::shared_ptr<T> watch(const Provider<T> &provider)
    {
        return m_container.readAs(provider, &m_self);
    }

    template<typename T>
    std::shared_ptr<T> watch(const FamilyProvider<T> &provider, const QString &key)
    {
        return m_container.readAs(provider, key, &m_self);
    }

    // Reads another value without depending on it.
    template<typename T>
    std::shared_ptr<T> read(const Provider<T> &provider)
    {
        return m_container.read(provider);
    }

    // Rebuilds this value whenever `signal` of `sender` fires.
    template<typename Sender, typename Signal>
    void rebuildWhen(const Sender *sender, Signal signal)
    {
        auto *container = &m_container;
        const auto self = m_self;
        m_connections.push_back(QObject::connect(sender, signal, container, [container, self] {
            container->invalidate(*self.provider, self.key);
        }));
    }

    // Runs when this value is dropped, before the values that watch it are.
    void onDispose(std::function<void()> disposer) { m_disposers.push_back(std::move(disposer)); }

    ProviderContainer &container() { return m_container; }

private:
    friend class ProviderContainer;
    Ref(ProviderContainer &container, ProviderContainer::Key self) : m_container(container), m_self(std::move(self)) {}

    ProviderContainer &m_container;
    ProviderContainer::Key m_self;
    std::vector<std::function<void()>> m_disposers;
    std::vector<QMetaObject::Connection> m_connections;
};

} // namespace ostrel
