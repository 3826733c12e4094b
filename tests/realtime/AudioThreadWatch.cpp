/*
 * Counts the memory allocations and lock calls a thread makes while it holds a watch, by replacing
 * the C and C++ allocation functions and the pthread lock calls for the whole program. Each
 * replacement notes the call and then passes it to glibc's own function, so the program behaves as
 * before. The notes go to thread-local counts and are dropped unless that thread has a watch open.
 * Opening a watch clears the counts, closing it stops the counting, and the counts can be read in
 * between.
 */
#include "AudioThreadWatch.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>

// glibc's own allocator entry points: the replacements below count, then hand over to them.
extern "C"
{
    void* __libc_malloc(std::size_t);
    void* __libc_calloc(std::size_t, std::size_t);
    void* __libc_realloc(void*, std::size_t);
    void* __libc_memalign(std::size_t, std::size_t);
    void __libc_free(void*);
}

namespace
{
// Constant-initialised, so reading them is safe from the first allocation of the process on.
thread_local bool watching = false;
// One set per thread, so counting needs no atomics or locks of its own, and other threads' calls
// stay out of the result.
thread_local audio_thread_watch::Counts threadCounts;

// Runs inside malloc itself, so it must neither allocate nor lock. The old count is tested, so
// only the first size since the watch opened is kept: 64 then 32 leaves 2 allocations and a first
// size of 64.
void noteAllocation(std::size_t size) noexcept
{
    if (!watching)
        return;
    if (threadCounts.allocations++ == 0)
        threadCounts.firstAllocationSize = size;
}

void noteLock() noexcept
{
    if (watching)
        ++threadCounts.locks;
}

// Goes straight to glibc and not through the malloc below, which would count each operator new
// twice. Zero is raised to 1 because operator new must return a usable pointer for it, but the
// size noted is the one asked for.
void* allocate(std::size_t size) noexcept
{
    noteAllocation(size);
    return __libc_malloc(size == 0 ? 1 : size);
}

void* allocateAligned(std::size_t size, std::size_t alignment) noexcept
{
    noteAllocation(size);
    return __libc_memalign(alignment, size == 0 ? 1 : size);
}

// The library's own lock call, looked up on first use: static constructors may lock before ours have run.
template <typename Function> Function realFunction(std::atomic<Function>& cache, const char* name) noexcept
{
    // Relaxed order is enough: threads that race here look up the same function and store the same
    // address.
    auto function = cache.load(std::memory_order_relaxed);
    if (function == nullptr)
    {
        // RTLD_NEXT skips the definition in this program and finds the next one in search order; a
        // plain lookup could return the replacement, which would call itself without end.
        function = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
        cache.store(function, std::memory_order_relaxed);
    }
    return function;
}

using MutexCall = int (*)(pthread_mutex_t*);
using RwLockCall = int (*)(pthread_rwlock_t*);
std::atomic<MutexCall> realMutexLock{nullptr}, realMutexTryLock{nullptr};
std::atomic<RwLockCall> realReadLock{nullptr}, realWriteLock{nullptr};
} // namespace

namespace audio_thread_watch
{
ScopedAudioThreadWatch::ScopedAudioThreadWatch() noexcept
{
    // Cleared before watching is set, so a watch starts from zero. The state belongs to the
    // thread, not the object, so hold one watch at a time per thread and destroy it on the thread
    // that made it.
    threadCounts = {};
    watching = true;
}

ScopedAudioThreadWatch::~ScopedAudioThreadWatch()
{
    watching = false;
}

// Returns a copy, so a caller can keep the result after the watch has ended.
Counts ScopedAudioThreadWatch::counts() const noexcept
{
    return threadCounts;
}
} // namespace audio_thread_watch

// JUCE's HeapBlock and FFTW allocate with malloc and its relatives, not operator new, so both are watched.
extern "C"
{
    void* malloc(std::size_t size)
    {
        noteAllocation(size);
        return __libc_malloc(size);
    }

    void* calloc(std::size_t count, std::size_t size)
    {
        noteAllocation(count * size);
        return __libc_calloc(count, size);
    }

    // Counted whether the block grows, shrinks or stays in place, since any of these calls enters
    // the allocator.
    void* realloc(void* pointer, std::size_t size)
    {
        noteAllocation(size);
        return __libc_realloc(pointer, size);
    }

    // Freeing is not counted. The replacement is needed so that blocks from the functions above go
    // back to the same allocator.
    void free(void* pointer)
    {
        __libc_free(pointer);
    }

    void* memalign(std::size_t alignment, std::size_t size)
    {
        noteAllocation(size);
        return __libc_memalign(alignment, size);
    }

    void* aligned_alloc(std::size_t alignment, std::size_t size)
    {
        noteAllocation(size);
        return __libc_memalign(alignment, size);
    }

    int posix_memalign(void** result, std::size_t alignment, std::size_t size)
    {
        // The alignment must be a power of two and a multiple of the pointer size: 24 divides by
        // 8, but 24 & 23 is 16, so it is refused. A refused call is not counted.
        if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        noteAllocation(size);
        void* pointer = __libc_memalign(alignment, size);
        // Errors are returned, and result is left untouched on failure.
        if (pointer == nullptr)
            return ENOMEM;
        *result = pointer;
        return 0;
    }

    // Noted before the real call, so a lock counts even if it is free and never makes the thread
    // wait.
    int pthread_mutex_lock(pthread_mutex_t* mutex)
    {
        noteLock();
        return realFunction(realMutexLock, "pthread_mutex_lock")(mutex);
    }

    // Counts attempts, including those that find the mutex taken.
    int pthread_mutex_trylock(pthread_mutex_t* mutex)
    {
        noteLock();
        return realFunction(realMutexTryLock, "pthread_mutex_trylock")(mutex);
    }

    // A reader may have to wait for a writer, so shared locking counts like exclusive locking.
    int pthread_rwlock_rdlock(pthread_rwlock_t* lock)
    {
        noteLock();
        return realFunction(realReadLock, "pthread_rwlock_rdlock")(lock);
    }

    int pthread_rwlock_wrlock(pthread_rwlock_t* lock)
    {
        noteLock();
        return realFunction(realWriteLock, "pthread_rwlock_wrlock")(lock);
    }
}

// Throws on failure, as callers of this form don't test for null.
void* operator new(std::size_t size)
{
    if (void* pointer = allocate(size))
        return pointer;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    // Passes to the single-object form, which does the counting, so an array counts once.
    return operator new(size);
}

// This form reports failure by returning null and so hands the result on unchecked.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return allocate(size);
}

// For types aligned more strictly than plain operator new provides; the block comes from memalign
// instead of malloc.
void* operator new(std::size_t size, std::align_val_t alignment)
{
    if (void* pointer = allocateAligned(size, (std::size_t)alignment))
        return pointer;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return operator new(size, alignment);
}

void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAligned(size, (std::size_t)alignment);
}

void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept
{
    return allocateAligned(size, (std::size_t)alignment);
}

// Each form of delete ends in the same call, matching the forms of new above, which all take their
// blocks from glibc.
void operator delete(void* pointer) noexcept
{
    __libc_free(pointer);
}

void operator delete[](void* pointer) noexcept
{
    __libc_free(pointer);
}

// The size is ignored because glibc keeps its own record of each block.
void operator delete(void* pointer, std::size_t) noexcept
{
    __libc_free(pointer);
}

void operator delete[](void* pointer, std::size_t) noexcept
{
    __libc_free(pointer);
}

void operator delete(void* pointer, const std::nothrow_t&) noexcept
{
    __libc_free(pointer);
}

void operator delete[](void* pointer, const std::nothrow_t&) noexcept
{
    __libc_free(pointer);
}

// Blocks from memalign go back through the ordinary free, so the alignment isn't needed.
void operator delete(void* pointer, std::align_val_t) noexcept
{
    __libc_free(pointer);
}

void operator delete[](void* pointer, std::align_val_t) noexcept
{
    __libc_free(pointer);
}

void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept
{
    __libc_free(pointer);
}

void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept
{
    __libc_free(pointer);
}

void operator delete(void* pointer, std::align_val_t, const std::nothrow_t&) noexcept
{
    __libc_free(pointer);
}

void operator delete[](void* pointer, std::align_val_t, const std::nothrow_t&) noexcept
{
    __libc_free(pointer);
}
