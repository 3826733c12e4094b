#include "NoiseSuppressor.h"

#include <algorithm>
#include <cstring>
#include <iterator>

// The suppressor's filter: a 128-tap minimum-phase design from the smoothed bin gains by the folded real
// cepstrum, and the crossfaded filtering of each sub-block.
//
// Both run once per 64 samples, so they are written for speed: four-lane vectors through the compilers'
// vector extensions (SSE2 on x86-64, NEON on ARM), polynomial logarithms and exponentials good to about
// one unit in the last place instead of a library call per value, and filter sums over contiguous
// history. They match the plain form of the same arithmetic to float rounding; only the order in which
// the sums are taken differs.

namespace
{
using namespace stillmoor;

using Vec = float __attribute__((vector_size(16)));
using IVec = int32_t __attribute__((vector_size(16)));
constexpr int lanes = 4;

inline Vec load(const float* p) noexcept
{
    Vec v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void store(float* p, Vec v) noexcept
{
    std::memcpy(p, &v, sizeof v);
}

inline Vec splat(float x) noexcept
{
    return Vec{x, x, x, x};
}

inline Vec select(IVec mask, Vec whereSet, Vec elsewhere) noexcept
{
    return (Vec)((mask & (IVec)whereSet) | (~mask & (IVec)elsewhere));
}

inline Vec flipSign(Vec v, IVec mask) noexcept
{
    return (Vec)((IVec)v ^ (mask & (int32_t)0x80000000));
}

inline float horizontalSum(Vec v) noexcept
{
    return (v[0] + v[1]) + (v[2] + v[3]);
}

// Nearest integer, ties to even, for |x| below 2^22: adding 1.5 * 2^23 leaves no fraction bits.
inline Vec roundToInteger(Vec x) noexcept
{
    const Vec shift = splat(12582912.0f);
    return (x + shift) - shift;
}

// Natural logarithm of positive normal values (Cephes' single-precision polynomial).
inline Vec logPositive(Vec x) noexcept
{
    const IVec bits = (IVec)x;
    IVec exponent = ((bits >> 23) & 0xff) - 126;
    Vec m = (Vec)((bits & 0x007fffff) | 0x3f000000); // mantissa in [0.5, 1)

    // Mantissas below sqrt(1/2) are doubled so the polynomial works around 1 from both sides.
    const IVec small = m < splat(0.707106781186547524f);
    exponent += small;
    m = select(small, m + m, m) - 1.0f;
    const Vec e = __builtin_convertvector(exponent, Vec);

    const Vec z = m * m;
    Vec y = splat(7.0376836292e-2f);
    y = y * m - 1.1514610310e-1f;
    y = y * m + 1.1676998740e-1f;
    y = y * m - 1.2420140846e-1f;
    y = y * m + 1.4249322787e-1f;
    y = y * m - 1.6668057665e-1f;
    y = y * m + 2.0000714765e-1f;
    y = y * m - 2.4999993993e-1f;
    y = y * m + 3.3333331174e-1f;
    y = y * m * z;
    y += e * -2.12194440e-4f;
    y -= 0.5f * z;
    return m + y + e * 0.693359375f;
}

// e^x over the range the design produces (Cephes' single-precision polynomial); held inside the normal
// float range.
inline Vec exponential(Vec x) noexcept
{
    x = select(x < splat(-87.0f), splat(-87.0f), x);
    x = select(x > splat(88.0f), splat(88.0f), x);

    const Vec n = roundToInteger(x * 1.44269504088896341f);
    x = x - n * 0.693359375f;
    x = x - n * -2.12194440e-4f;

    const Vec z = x * x;
    Vec y = splat(1.9875691500e-4f);
    y = y * x + 1.3981999507e-3f;
    y = y * x + 8.3334519073e-3f;
    y = y * x + 4.1665795894e-2f;
    y = y * x + 1.6666665459e-1f;
    y = y * x + 5.0000001201e-1f;
    y = y * z + x + 1.0f;

    const IVec scale = (__builtin_convertvector(n, IVec) + 127) << 23;
    return y * (Vec)scale;
}

// sin and cos together: reduction by pi/2 in three parts (Cody and Waite), then Cephes' polynomials on
// [-pi/4, pi/4] and the quadrant's swap and signs.
inline void sineCosine(Vec x, Vec& sine, Vec& cosine) noexcept
{
    const Vec q = roundToInteger(x * 0.636619772367581343f);
    Vec r = x - q * 1.5703125f;
    r = r - q * 4.837512969970703125e-4f;
    r = r - q * 7.54978995489188216e-8f;

    const Vec z = r * r;
    Vec s = splat(-1.9515295891e-4f);
    s = s * z + 8.3321608736e-3f;
    s = s * z - 1.6666654611e-1f;
    s = s * z * r + r;

    Vec c = splat(2.443315711809948e-5f);
    c = c * z - 1.388731625493765e-3f;
    c = c * z + 4.166664568298827e-2f;
    c = c * z * z - 0.5f * z + 1.0f;

    const IVec quadrant = __builtin_convertvector(q, IVec);
    const IVec swap = (quadrant & 1) != 0;
    sine = flipSign(select(swap, c, s), (quadrant & 2) != 0);
    cosine = flipSign(select(swap, s, c), ((quadrant + 1) & 2) != 0);
}

// Both filters over one channel's history, newest sample first.
inline void filterSums(const float* previous, const float* next, const float* history, float& yPrevious,
                       float& yNext) noexcept
{
    Vec p0{}, p1{}, n0{}, n1{};
    for (int k = 0; k < firLength; k += 2 * lanes)
    {
        const Vec h0 = load(history + k), h1 = load(history + k + lanes);
        p0 += load(previous + k) * h0;
        p1 += load(previous + k + lanes) * h1;
        n0 += load(next + k) * h0;
        n1 += load(next + k + lanes) * h1;
    }
    yPrevious = horizontalSum(p0 + p1);
    yNext = horizontalSum(n0 + n1);
}

// The same for two channels at once, so each pair of coefficient vectors is loaded once.
inline void filterSumsStereo(const float* previous, const float* next, const float* historyL,
                             const float* historyR, float (&yPrevious)[2], float (&yNext)[2]) noexcept
{
    Vec pl0{}, pl1{}, nl0{}, nl1{}, pr0{}, pr1{}, nr0{}, nr1{};
    for (int k = 0; k < firLength; k += 2 * lanes)
    {
        const Vec a0 = load(previous + k), a1 = load(previous + k + lanes);
        const Vec b0 = load(next + k), b1 = load(next + k + lanes);
        const Vec l0 = load(historyL + k), l1 = load(historyL + k + lanes);
        const Vec r0 = load(historyR + k), r1 = load(historyR + k + lanes);
        pl0 += a0 * l0;
        pl1 += a1 * l1;
        nl0 += b0 * l0;
        nl1 += b1 * l1;
        pr0 += a0 * r0;
        pr1 += a1 * r1;
        nr0 += b0 * r0;
        nr1 += b1 * r1;
    }
    yPrevious[0] = horizontalSum(pl0 + pl1);
    yNext[0] = horizontalSum(nl0 + nl1);
    yPrevious[1] = horizontalSum(pr0 + pr1);
    yNext[1] = horizontalSum(nr0 + nr1);
}

// The write position moves down, so the history reads forward from it; returns the new position.
inline int32_t pushSample(float* line, int32_t& writeIndex, float x) noexcept
{
    const int32_t p = (writeIndex - 1) & (firLength - 1);
    writeIndex = p;
    line[p] = x;
    line[p + firLength] = x;
    return p;
}
} // namespace

void NoiseSuppressor::designFilter() noexcept
{
    gainsAtIdentity = false;
    std::copy(std::begin(synthesisFir), std::end(synthesisFir), previousFir);

    // Log gains of the even bins: the 1024-point grid sampled at the 512-point transform's spacing. Raised
    // to -140 dB first, so every value of the design stays finite.
    constexpr int numLogGains = cepstrumSize / 2 + 1;
    constexpr int paddedLogGains = (numLogGains + lanes - 1) / lanes * lanes;
    float logGains[paddedLogGains];
    for (int j = 0; j < numLogGains; ++j)
        logGains[j] = std::max(smoothedGains[2 * j], 1e-7f);
    std::fill(logGains + numLogGains, std::end(logGains), 1.0f);
    for (int j = 0; j < paddedLogGains; j += lanes)
        store(logGains + j, logPositive(load(logGains + j)));

    // A real, even log spectrum; its inverse is the real cepstrum.
    for (int m = 0; m < numLogGains; ++m)
        cepstrumIn[m] = {logGains[m], 0.0f};
    for (int m = numLogGains; m < cepstrumSize; ++m)
        cepstrumIn[m] = {logGains[cepstrumSize - m], 0.0f};
    cepstrumFft.perform(cepstrumIn, cepstrumOut, true);

    // Folding the anticausal half onto the causal one keeps the magnitude and makes the phase minimal.
    constexpr int half = cepstrumSize / 2;
    cepstrumIn[0] = {cepstrumOut[0].real(), 0.0f};
    for (int m = 1; m < half; ++m)
        cepstrumIn[m] = {2.0f * cepstrumOut[m].real(), 0.0f};
    cepstrumIn[half] = {cepstrumOut[half].real(), 0.0f};
    std::fill(cepstrumIn + half + 1, std::end(cepstrumIn), std::complex<float>{});
    cepstrumFft.perform(cepstrumIn, cepstrumOut, false);

    // Complex exponential back to a spectrum. A zero phase keeps its sign, as the library's complex
    // exponential does.
    float re[cepstrumSize], im[cepstrumSize];
    for (int m = 0; m < cepstrumSize; ++m)
    {
        re[m] = cepstrumOut[m].real();
        im[m] = cepstrumOut[m].imag();
    }
    for (int m = 0; m < cepstrumSize; m += lanes)
    {
        const Vec y = load(im + m);
        const Vec magnitude = exponential(load(re + m));
        Vec sine, cosine;
        sineCosine(y, sine, cosine);
        store(re + m, magnitude * cosine);
        store(im + m, select(y == splat(0.0f), y, magnitude * sine));
    }
    for (int m = 0; m < cepstrumSize; ++m)
        cepstrumIn[m] = {re[m], im[m]};
    cepstrumFft.perform(cepstrumIn, cepstrumOut, true);

    // The minimum-phase response, cut to the filter length under the falling half window.
    for (int i = 0; i < firLength; ++i)
        synthesisFir[i] = cepstrumOut[i].real() * firWindow[i];
}

void NoiseSuppressor::filterSubBlock(float* const* channels, int numServed, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        // Smoothstep from the previous filter (first sample) to the new one (last sample).
        const float a = numSamples == 1 ? 1.0f : (float)i / (float)(numSamples - 1);
        const float w = (3.0f - 2.0f * a) * (a * a);

        float yPrevious[2] = {}, yNext[2] = {};
        if (numServed == 2)
        {
            const int32_t pl = pushSample(delayLines[0], delayWriteIndex[0], channels[0][i]);
            const int32_t pr = pushSample(delayLines[1], delayWriteIndex[1], channels[1][i]);
            filterSumsStereo(previousFir, synthesisFir, delayLines[0] + pl, delayLines[1] + pr, yPrevious,
                             yNext);
        }
        else
        {
            const int32_t p = pushSample(delayLines[0], delayWriteIndex[0], channels[0][i]);
            filterSums(previousFir, synthesisFir, delayLines[0] + p, yPrevious[0], yNext[0]);
        }

        for (int ch = 0; ch < numServed; ++ch)
            channels[ch][i] = yPrevious[ch] * (1.0f - w) + yNext[ch] * w;
    }
}

void NoiseSuppressor::pushSubBlock(const float* const* channels, int numServed, int numSamples) noexcept
{
    // The same stores as pushSample, in runs down to the line's start: consecutive samples land at
    // falling positions.
    for (int ch = 0; ch < numServed; ++ch)
    {
        float* line = delayLines[ch];
        const float* x = channels[ch];
        int32_t p = delayWriteIndex[ch];
        for (int i = 0; i < numSamples;)
        {
            if (p == 0)
                p = firLength;
            const int run = std::min(numSamples - i, (int)p);
            for (int j = 0; j < run; ++j)
            {
                line[p - 1 - j] = x[i + j];
                line[p - 1 - j + firLength] = x[i + j];
            }
            p -= run;
            i += run;
        }
        delayWriteIndex[ch] = p;
    }
}
