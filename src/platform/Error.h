#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace vl {

// A failure as a value: the domain names who failed, the code what, the message is for the user.
struct Error
{
    std::string domain;
    long code = 0;
    std::string message;

    bool operator==(const Error&) const = default;
};

// Absent on success.
using OptionalError = std::optional<Error>;

// A value or the error that kept it from being made.
template <typename T> class Result
{
public:
    Result(T value) : m_storage(std::move(value)) {}
    Result(Error error) : m_storage(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(m_storage); }
    explicit operator bool() const { return ok(); }

    T& value() { return std::get<T>(m_storage); }
    const T& value() const { return std::get<T>(m_storage); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }

    const Error& error() const { return std::get<Error>(m_storage); }

private:
    std::variant<T, Error> m_storage;
};

template <> class Result<void>
{
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)) {}

    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return *m_error; }

private:
    std::optional<Error> m_error;
};

} // namespace vl
