#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

// Called by the generated stubs of a library that is loaded at its first use: loads the library and puts the
// address of each of its functions into the stubs' table, which the calls then jump through. A library or a
// function that is missing ends the program, as the dynamic loader would have at start.
extern "C" void va_lazy_resolve(const char* soname, const char* const* names, void** slots, int count) noexcept
{
    static std::mutex lock;
    const std::lock_guard<std::mutex> guard(lock);
    void* library = dlopen(soname, RTLD_NOW | RTLD_GLOBAL);
    if (library == nullptr)
    {
        std::fprintf(stderr, "Veltrane Audio: %s cannot be loaded: %s\n", soname, dlerror());
        std::abort();
    }
    for (int i = 0; i < count; ++i)
    {
        void* function = dlsym(library, names[i]);
        if (function == nullptr)
        {
            std::fprintf(stderr, "Veltrane Audio: %s has no %s\n", soname, names[i]);
            std::abort();
        }
        __atomic_store_n(&slots[i], function, __ATOMIC_RELEASE);
    }
}
