#pragma once

#include "platform/Error.h"

#include <any>
#include <cstddef>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <typeinfo>
#include <utility>
#include <vector>

namespace vl::test {

// Keeps what a completion was called with and how often, for any completion type: hand
// completion() to the call under test, then ask ran(), error() or get<T>(). The completion
// shares its record, so one that runs after the recorder is gone writes nowhere harmful.
class ResultRecorder
{
public:
    // Converts to any std::function returning void; each call replaces the arguments kept.
    auto completion() const { return Sink{m_record}; }

    bool ran() const { return m_record->calls > 0; }
    int calls() const { return m_record->calls; }

    // The first argument of the last call whose type is T; none when no argument has it.
    template <typename T> const T* find() const
    {
        for (const auto& value : m_record->values) {
            if (const T* typed = std::any_cast<T>(&value)) {
                return typed;
            }
        }
        return nullptr;
    }

    // As find(), for an argument the completion must carry; fails the test (and throws) when
    // it does not.
    template <typename T> const T& get() const
    {
        if (const T* typed = find<T>()) {
            return *typed;
        }
        ADD_FAILURE() << "the completion " << (ran() ? "had no argument of type " : "never ran: ")
                      << typeid(T).name();
        // There is no value to hand back; the exception ends the test here.
        throw std::logic_error("no recorded argument of the asked type");
    }

    // The error the last call carried; none before the completion runs.
    OptionalError error() const
    {
        const OptionalError* error = find<OptionalError>();
        return error ? *error : std::nullopt;
    }

private:
    struct Record
    {
        int calls = 0;
        std::vector<std::any> values;
    };

    struct Sink
    {
        std::shared_ptr<Record> record;

        template <typename... Args> void operator()(Args... args) const
        {
            record->calls += 1;
            record->values.clear();
            (record->values.emplace_back(std::move(args)), ...);
        }
    };

    std::shared_ptr<Record> m_record = std::make_shared<Record>();
};

} // namespace vl::test
