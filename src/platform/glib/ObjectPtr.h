/*
 * Handles GObject reference counts so that one owner object stands for one count. The factories
 * differ only in how they come by that count, and they all end in adopt(), which stores the
 * pointer untouched. From there a copy adds a count, a move passes it on and leaves the source
 * null, and reset() or the destructor drops it.
 */
#pragma once

#include <glib-object.h>

#include <cstddef>
#include <utility>

namespace vl::glib {

// Owns one reference to a GObject (WebKit, Soup, Gst, JSC, GIO objects alike).
// adopt() takes a transfer-full pointer, ref() adds a reference to a transfer-none one,
// refSink() sinks a floating reference.
template <typename T> class ObjectPtr
{
public:
    ObjectPtr() = default;
    ObjectPtr(std::nullptr_t) {}
    ~ObjectPtr() { reset(); }

    static ObjectPtr adopt(T* object)
    {
        ObjectPtr result;
        result.m_object = object;
        return result;
    }
    static ObjectPtr ref(T* object)
    {
        // The null test comes first because g_object_ref reports a critical on null; a null
        // argument gives an empty pointer.
        return adopt(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
    }
    static ObjectPtr refSink(T* object)
    {
        // A floating object keeps its count, since sinking turns the floating reference into ours;
        // one already sunk gains a count.
        return adopt(object ? static_cast<T*>(g_object_ref_sink(object)) : nullptr);
    }

    ObjectPtr(const ObjectPtr& other) : m_object(other.m_object)
    {
        if (m_object) {
            g_object_ref(m_object);
        }
    }
    ObjectPtr(ObjectPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
    ObjectPtr& operator=(const ObjectPtr& other)
    {
        if (this != &other) {
            // The copy takes its reference before the old one is dropped, which happens when the
            // copy leaves this block holding the old object.
            ObjectPtr copy(other);
            swap(copy);
        }
        return *this;
    }
    ObjectPtr& operator=(ObjectPtr&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_object = std::exchange(other.m_object, nullptr);
        }
        return *this;
    }

    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

    // Hands the reference to the caller (for transfer-full arguments).
    [[nodiscard]] T* release() { return std::exchange(m_object, nullptr); }
    void reset()
    {
        // The member is null before the unref, so dispose code that reaches back to this pointer
        // finds it empty and cannot unref twice.
        if (auto* object = std::exchange(m_object, nullptr)) {
            g_object_unref(object);
        }
    }
    void swap(ObjectPtr& other) noexcept { std::swap(m_object, other.m_object); }

    bool operator==(const ObjectPtr& other) const { return m_object == other.m_object; }
    bool operator==(std::nullptr_t) const { return m_object == nullptr; }

private:
    T* m_object = nullptr;
};

// The free functions deduce T from the argument, so a caller need not spell the type.
template <typename T> ObjectPtr<T> adopt(T* object)
{
    return ObjectPtr<T>::adopt(object);
}

template <typename T> ObjectPtr<T> ref(T* object)
{
    return ObjectPtr<T>::ref(object);
}

template <typename T> ObjectPtr<T> refSink(T* object)
{
    return ObjectPtr<T>::refSink(object);
}

} // namespace vl::glib
