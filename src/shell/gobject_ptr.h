// Ownership of GLib objects for the shell: a reference-counting holder for
// GObjects, a holder for text that GLib hands over to be g_free'd, and the one
// way the shell connects a signal (its closure data freed with the closure).
#pragma once

#include <glib-object.h>

#include <memory>
#include <string>
#include <utility>

namespace pelbo {

// Holds one reference to a GObject (any type whose first member is a GObject).
template <typename T>
class g_object_ptr {
public:
    g_object_ptr() = default;
    g_object_ptr(std::nullptr_t) {}
    g_object_ptr(const g_object_ptr& other) : object_(other.object_) {
        if (object_) g_object_ref(object_);
    }
    g_object_ptr(g_object_ptr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    g_object_ptr& operator=(g_object_ptr other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~g_object_ptr() {
        if (object_) g_object_unref(object_);
    }

    // Takes over a reference the caller owns (what a *_new function answers).
    static g_object_ptr adopt(T* object) {
        g_object_ptr p;
        p.object_ = object;
        return p;
    }
    // Adds a reference of its own to an object someone else owns.
    static g_object_ptr share(T* object) {
        if (object) g_object_ref(object);
        return adopt(object);
    }

    T* get() const { return object_; }
    explicit operator bool() const { return object_ != nullptr; }
    void reset() { g_object_ptr().swap(*this); }
    void swap(g_object_ptr& other) noexcept { std::swap(object_, other.object_); }

private:
    T* object_ = nullptr;
};

// Text that GLib hands over to be freed with g_free.
struct GFreeDeleter {
    void operator()(void* memory) const { g_free(memory); }
};
using g_str_ptr = std::unique_ptr<char, GFreeDeleter>;
// Bytes that GLib hands over to be freed with g_free.
using g_memory_ptr = std::unique_ptr<guchar, GFreeDeleter>;

// The text of a g_str_ptr, empty when it holds none.
inline std::string g_str_text(const g_str_ptr& text) { return text ? std::string(text.get()) : std::string(); }

// Connects a signal whose handler borrows `data` (it outlives the connection).
template <typename Data>
gulong connect_signal(gpointer instance, const char* signal, GCallback handler, Data* data) {
    return g_signal_connect_data(instance, signal, handler, data, nullptr, GConnectFlags(0));
}

// Connects a signal whose closure owns `data`: it is deleted when the
// connection goes (the object finalised or the handler disconnected).
template <typename Data>
gulong connect_signal(gpointer instance, const char* signal, GCallback handler, std::unique_ptr<Data> data) {
    return g_signal_connect_data(
        instance, signal, handler, data.release(), [](gpointer p, GClosure*) { delete static_cast<Data*>(p); },
        GConnectFlags(0));
}

// Connects a signal of a longer-lived instance (the screen, say) to a handler
// that works on `owner`: the connection goes when `owner` is finalised.
inline gulong connect_signal_for(gpointer instance, const char* signal, GCallback handler, gpointer owner) {
    return g_signal_connect_object(instance, signal, handler, owner, GConnectFlags(0));
}

// Connects a signal whose handler needs no data.
inline gulong connect_signal(gpointer instance, const char* signal, GCallback handler) {
    return g_signal_connect_data(instance, signal, handler, nullptr, nullptr, GConnectFlags(0));
}

}  // namespace pelbo
