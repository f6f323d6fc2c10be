#pragma once

#include <concepts>
#include <optional>
#include <type_traits>
#include <utility>

namespace ostrel::sql {

// One field of a companion (a partial row): absent, or present with a value.
// For a nullable column the value is itself optional, so "present with null"
// (Field<std::optional<QString>>(std::nullopt)) differs from absent (Field()).
template<typename T>
class Field
{
public:
    using Value = T;

    Field() = default;

    template<typename U>
        requires std::constructible_from<T, U &&> && (!std::same_as<std::remove_cvref_t<U>, Field>)
    Field(U &&value) : m_value(std::in_place, std::forward<U>(value))
    {
    }

    bool isPresent() const { return m_value.has_value(); }
    const T &value() const { return *m_value; }

    bool operator==(const Field &) const = default;

private:
    std::optional<T> m_value;
};

} // namespace ostrel::sql
