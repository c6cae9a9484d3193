#pragma once

#include <glib.h>

#include <memory>

namespace vl::glib {

// A deleter that calls one C free function.
template <auto Free> struct FreeFunction
{
    template <typename T> void operator()(T* pointer) const noexcept { Free(pointer); }
};

template <typename T, auto Free> using UniquePtr = std::unique_ptr<T, FreeFunction<Free>>;

// g_free memory: CharPtr for strings, MallocPtr<T> for anything else.
using CharPtr = UniquePtr<char, g_free>;
template <typename T> using MallocPtr = UniquePtr<T, g_free>;
using StrvPtr = UniquePtr<char*, g_strfreev>;
using ErrorPtr = UniquePtr<GError, g_error_free>;
using BytesPtr = UniquePtr<GBytes, g_bytes_unref>;
using VariantPtr = UniquePtr<GVariant, g_variant_unref>;
using UriPtr = UniquePtr<GUri, g_uri_unref>;
using MainLoopPtr = UniquePtr<GMainLoop, g_main_loop_unref>;

// Lets a C function fill a UniquePtr through a T** out parameter:
//   ErrorPtr error; g_file_get_contents(path, &data, nullptr, out(error));
template <typename Pointer> class OutParameter
{
public:
    explicit OutParameter(Pointer& target) : m_target(target) {}
    ~OutParameter() { m_target.reset(m_raw); }
    OutParameter(const OutParameter&) = delete;
    OutParameter& operator=(const OutParameter&) = delete;

    operator typename Pointer::pointer *() { return &m_raw; }

private:
    Pointer& m_target;
    typename Pointer::pointer m_raw = nullptr;
};

template <typename Pointer> OutParameter<Pointer> out(Pointer& target)
{
    return OutParameter<Pointer>(target);
}

} // namespace vl::glib
