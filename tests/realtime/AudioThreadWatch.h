#pragma once

#include <cstddef>

// Counts heap allocations and lock acquisitions made by the calling thread while a ScopedAudioThreadWatch
// is alive on it. The program that includes AudioThreadWatch.cpp replaces the global allocation functions
// (operator new and delete, malloc and its family) and pthread's lock calls, so it must be a test program
// of its own.
namespace audio_thread_watch
{
struct Counts
{
    long allocations = 0;
    long locks = 0;
    std::size_t firstAllocationSize = 0;
};

class ScopedAudioThreadWatch
{
public:
    ScopedAudioThreadWatch() noexcept;
    ~ScopedAudioThreadWatch();

    ScopedAudioThreadWatch(const ScopedAudioThreadWatch&) = delete;
    ScopedAudioThreadWatch& operator=(const ScopedAudioThreadWatch&) = delete;

    // What the thread did since the watch started.
    Counts counts() const noexcept;
};
} // namespace audio_thread_watch
