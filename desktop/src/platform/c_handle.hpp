#pragma once

#include <memory>

namespace brivol {

// The deleter that hands a C library's object back to its free function: the pointer itself,
// or its address for the free functions that also clear the caller's pointer (FFmpeg's).
template <auto Free>
struct CFree {
    template <class T>
    void operator()(T* p) const {
        if constexpr (requires { Free(p); })
            Free(p);
        else
            Free(&p);
    }
};

// A C library's object, owned alone and freed by `Free`.
template <class T, auto Free>
using CHandle = std::unique_ptr<T, CFree<Free>>;

}  // namespace brivol
