#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <type_traits>

namespace ostrel {

class Ref;

// Identity of one provider: its address. Providers are declared once, as
// `inline const` globals next to the code that owns the value.
class ProviderBase
{
public:
    explicit ProviderBase(const char *name) : m_name(name) {}
    ProviderBase(const ProviderBase &) = delete;
    ProviderBase &operator=(const ProviderBase &) = delete;

    QString name() const { return QString::fromLatin1(m_name); }

private:
    const char *m_name;
};

// A lazily built value of type T, built by `factory` on first read and kept
// until invalidated.
template<typename T>
class Provider : public ProviderBase
{
public:
    using Value = T;
    using Factory = std::function<std::shared_ptr<T>(Ref &)>;

    Provider(const char *name, Factory factory) : ProviderBase(name), m_factory(std::move(factory)) {}

    const Factory &factory() const { return m_factory; }

private:
    Factory m_factory;
};

// A family of values of type T, one per key (a room id, an account id...).
template<typename T>
class FamilyProvider : public ProviderBase
{
public:
    using Value = T;
    using Factory = std::function<std::shared_ptr<T>(Ref &, const QString &key)>;

    FamilyProvider(const char *name, Factory factory) : ProviderBase(name), m_factory(std::move(factory)) {}

    const Factory &factory() const { return m_factory; }

private:
    Factory m_factory;
};

// Wraps a new value for a provider. QObjects are released with deleteLater, so
// that a value invalidated inside one of its own signals stays valid until the
// emission returns; QML may hold it until it re-reads the provider.
template<typename T, typename... Args>
std::shared_ptr<T> makeValue(Args &&...args)
{
    if constexpr (std::is_base_of_v<QObject, T>) {
        return std::shared_ptr<T>(new T(std::forward<Args>(args)...), [](T *object) { object->deleteLater(); });
    } else {
        return std::make_shared<T>(std::forward<Args>(args)...);
    }
}

} // namespace ostrel
