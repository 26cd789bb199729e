#ifndef TARN_ABI_H
#define TARN_ABI_H

// How the host interfaces keep one vtable layout, the interface order, on
// every compiler that builds hosts or the module.
//
// Supported compilers (C++17):
//   module: GCC and Clang on Linux (any CPU); MinGW-w64 GCC for Windows
//           x64 and x86, which gives a DLL for MSVC-built hosts.
//   hosts:  the same, plus MSVC and clang-cl on Windows x64 and x86, and
//           clang targeting *-windows-gnu, which lays out like MinGW-w64 GCC.
//
// Order 1 of every interface is the destructor. MSVC and clang-cl give a
// virtual destructor one slot, the deleting destructor; on Linux the Itanium
// ABI gives it two, a layout that module and hosts there share. Both keep a
// plain virtual destructor. MinGW-w64 would also give it two slots and shift
// every later operation against an MSVC-built peer, so there order 1 is
// declared as the MSVC deleting destructor itself: one virtual operation
// taking the flags word (bit 0 set: free the memory too; the array bit is
// never set for these objects), and the C++ destructor is not virtual.
//
// MinGW-w64 also returns the order-16 record of TarnFileReader in
// registers, where MSVC passes member functions a hidden result pointer
// after `this` and returns it; that slot is declared in the MSVC form there.
// On x86, MinGW-w64 GCC (and clang for *-windows-gnu) already call members
// with thiscall, as MSVC does.
#if defined(_WIN32) && !defined(_MSC_VER)
#define TARN_EMULATES_MSVC_LAYOUT 1
#else
#define TARN_EMULATES_MSVC_LAYOUT 0
#endif

#if TARN_EMULATES_MSVC_LAYOUT

// First in each interface: order 1, and a destructor only its implementers
// may run directly.
#define TARN_INTERFACE_DESTRUCTOR(Interface)                       \
public:                                                            \
    virtual void* deletingDestructor(unsigned int flags) = 0;      \
                                                                   \
protected:                                                         \
    ~Interface() {}                                                \
                                                                   \
public:

// In every class that implements an interface (the module's objects and a
// host's streams): order 1 runs the class's destructor and, when asked,
// frees the memory through the class's own operator delete. The result is
// the object's address while it still exists; nothing reads it otherwise.
#define TARN_DELETING_SLOT(Class)                                  \
    void* deletingDestructor(unsigned int flags) override {        \
        this->~Class();                                            \
        if ((flags & 1u) == 0) {                                   \
            return this;                                           \
        }                                                          \
        operator delete(this);                                     \
        return nullptr;                                            \
    }

#else

#define TARN_INTERFACE_DESTRUCTOR(Interface) \
public:                                      \
    virtual ~Interface() {}

#define TARN_DELETING_SLOT(Class)

#endif

// How a host releases an analyzer, a reader or a codec the module gave it,
// on every platform: `delete` where the C++ destructor is order 1, the
// deleting slot where it is not.
template <class Interface>
inline void tarnRelease(Interface* object) noexcept {
    if (object == nullptr) {
        return;
    }
#if TARN_EMULATES_MSVC_LAYOUT
    object->deletingDestructor(1u);
#else
    delete object;
#endif
}

// Deleter for smart pointers holding module objects:
//   std::unique_ptr<TarnFileReader, TarnReleaser> reader(analyzer->newReader(&stream));
struct TarnReleaser {
    template <class Interface>
    void operator()(Interface* object) const noexcept {
        tarnRelease(object);
    }
};

#endif
