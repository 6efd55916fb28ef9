// Work that must happen when a scope ends, on every way out (also when an
// exception passes): restoring a value, releasing what the scope took.
#pragma once

#include <utility>

namespace za {

// Runs its function when it goes out of scope. The function must not raise.
template <typename F> class TScopeGuard {
public:
    explicit TScopeGuard(F f) : FOnExit(std::move(f)) {}
    ~TScopeGuard() { FOnExit(); }
    TScopeGuard(const TScopeGuard&) = delete;
    TScopeGuard& operator=(const TScopeGuard&) = delete;

private:
    F FOnExit;
};

// Gives ref the value for the rest of the scope; the old value comes back
// when the scope ends.
template <typename T, typename V> [[nodiscard]] auto ScopedValue(T& ref, V&& value) {
    T old = ref;
    ref = std::forward<V>(value);
    return TScopeGuard([&ref, old = std::move(old)] { ref = old; });
}

} // namespace za
