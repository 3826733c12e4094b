#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>

// Counts heap allocations made on this thread while a scope asks for it. The C allocator's entry points are
// replaced for the whole test program and forward to glibc's own, so every allocation, from C++ or from a
// C library such as FFTW, passes here. Sanitizer builds bring their own allocator and skip this.
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define STILLMOOR_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define STILLMOOR_SANITIZED 1
#endif

#if defined(__GLIBC__) && !defined(STILLMOOR_SANITIZED)
extern "C"
{
    void* __libc_malloc(size_t);
    void* __libc_calloc(size_t, size_t);
    void* __libc_realloc(void*, size_t);
    void* __libc_memalign(size_t, size_t);
    void __libc_free(void*);
}

namespace
{
thread_local bool counting = false;
thread_local int allocations = 0;

void note() noexcept
{
    if (counting)
        ++allocations;
}
} // namespace

extern "C"
{
    void* malloc(size_t size)
    {
        note();
        return __libc_malloc(size);
    }
    void* calloc(size_t count, size_t size)
    {
        note();
        return __libc_calloc(count, size);
    }
    void* realloc(void* p, size_t size)
    {
        note();
        return __libc_realloc(p, size);
    }
    void* memalign(size_t alignment, size_t size)
    {
        note();
        return __libc_memalign(alignment, size);
    }
    void* aligned_alloc(size_t alignment, size_t size)
    {
        note();
        return __libc_memalign(alignment, size);
    }
    int posix_memalign(void** p, size_t alignment, size_t size)
    {
        note();
        *p = __libc_memalign(alignment, size);
        return *p != nullptr ? 0 : 12; // ENOMEM
    }
    void free(void* p)
    {
        __libc_free(p);
    }
}

namespace
{
struct AllocationCount
{
    AllocationCount()
    {
        allocations = 0;
        counting = true;
    }
    ~AllocationCount() { counting = false; }
    int operator()() const { return allocations; }
};
} // namespace

TEST(RealtimeSuppressor, PassingLearningAndSuppressingAllocateNothing)
{
    {
        AllocationCount count;
        void* volatile p = std::malloc(16);
        std::free(p);
        ASSERT_EQ(count(), 1) << "the counter sees allocations";
    }

    auto ns = std::make_unique<NoiseSuppressor>();
    ns->prepare(48000.0, 2);
    auto noise = testing_support::whiteNoise(2, 4096, 0.1f);
    const auto block = [&](float hiss)
    {
        AllocationCount count;
        ns->takeLearnToggle();
        ns->applyPendingProfile();
        ns->process(noise, hiss);
        return count();
    };

    EXPECT_EQ(block(0.0f), 0) << "pass";
    ns->profileExchange().requestLearnToggle();
    EXPECT_EQ(block(0.0f), 0) << "learning";
    ns->profileExchange().requestLearnToggle();
    EXPECT_EQ(block(1.0f), 0) << "suppressing";
    EXPECT_TRUE(ns->profileExchange().isProfileActive());
}
#endif
