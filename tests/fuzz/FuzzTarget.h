#pragma once

#include <cstddef>
#include <cstdint>

// What libFuzzer calls with each input, and FuzzReplayMain.cpp with each file of a corpus.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
