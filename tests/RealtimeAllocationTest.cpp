#include "TestHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>

// Counts heap allocations made on this thread while a scope asks for it. The C allocator's entry points are
// replaced for the whole test program and forward to glibc's own, so every allocation, from C++ or from a
// C library such as FFTW, passes here.
#if defined(__GLIBC__)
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
    using namespace testing_support;
    StillmoorAudioProcessor processor;
    setParameter(processor, "gate", 0.0f);
    prepare(processor);
    auto& ns = processor.noiseSuppressor;

    auto noise = whiteNoise(2, 4096, 0.1f);
    const auto passAndLearn = [&]
    {
        ns.takeLearnToggle();
        ns.applyPendingProfile();
        ns.process(noise, 0.0f);
    };

    {
        AllocationCount count;
        passAndLearn();
        EXPECT_EQ(count(), 0) << "pass";
    }

    ns.requestLearnToggle();
    {
        AllocationCount count;
        passAndLearn();
        EXPECT_EQ(count(), 0) << "learning";
    }

    ns.requestLearnToggle();
    {
        AllocationCount count;
        ns.takeLearnToggle();
        ns.applyPendingProfile();
        ns.process(noise, 1.0f);
        EXPECT_EQ(count(), 0) << "suppressing";
    }
    ASSERT_TRUE(ns.profileActive);

    // Sanity of the counter itself.
    {
        AllocationCount count;
        void* p = std::malloc(16);
        std::free(p);
        EXPECT_EQ(count(), 1);
    }
}
#endif
