#ifndef TARNPCX_MODULE_ALLOCATOR_H
#define TARNPCX_MODULE_ALLOCATOR_H

#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

// Every object and buffer the module creates comes from here. The
// implementation is chosen at link time (the system heap in the shipped
// module, a fault-injecting one in tests), so the module holds no state of
// its own for it.
void* moduleAllocate(std::size_t bytes) noexcept;
void moduleRelease(void* block) noexcept;

// Zero-filled allocation; null on failure.
inline void* moduleAllocateZeroed(std::size_t bytes) noexcept {
    void* block = moduleAllocate(bytes);
    if (block != nullptr) {
        std::memset(block, 0, bytes);
    }
    return block;
}

template <class T, class... Args>
T* moduleNew(Args&&... args) noexcept {
    void* block = moduleAllocate(sizeof(T));
    if (block == nullptr) {
        return nullptr;
    }
    return ::new (block) T(std::forward<Args>(args)...);
}

// For classes the host destroys through a virtual destructor: the deleting
// destructor then hands the memory back to the module's allocator.
#define TARNPCX_MODULE_ALLOCATED                                            \
    static void* operator new(std::size_t) = delete;                        \
    static void* operator new[](std::size_t) = delete;                      \
    static void operator delete(void* block) noexcept { moduleRelease(block); }

#endif
