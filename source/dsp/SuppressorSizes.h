#pragma once

namespace stillmoor
{
constexpr int fftOrder = 10;
constexpr int fftSize = 1 << fftOrder;   // 1024-point analysis
constexpr int numBins = fftSize / 2 + 1; // 513 bins, 0 to fs / 2
constexpr int firLength = 128;           // taps of the minimum-phase filter
constexpr int cepstrumOrder = 9;
constexpr int cepstrumSize = 1 << cepstrumOrder; // 512-point design transform
constexpr int subBlockSize = 64;
constexpr int squareRingSize = 2048;
constexpr int profileBytes = numBins * (int)sizeof(float); // 2052
} // namespace stillmoor
