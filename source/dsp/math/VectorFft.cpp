#include "dsp/math/VectorFft.h"

#include "dsp/math/FourLaneVectors.h"

#include <cmath>

namespace stillmoor
{
namespace
{
using namespace simd;

constexpr double twoPi = 6.283185307179586476925286766559;

// A radix-4 butterfly of the forward transform on four inputs a, b, c, d, before the twiddles:
// a + b + c + d, (a - c) - j (b - d), a - b + c - d, (a - c) + j (b - d).
inline void butterfly(Vec (&re)[4], Vec (&im)[4]) noexcept
{
    const Vec sumRe = re[0] + re[2], sumIm = im[0] + im[2];
    const Vec diffRe = re[0] - re[2], diffIm = im[0] - im[2];
    const Vec oddSumRe = re[1] + re[3], oddSumIm = im[1] + im[3];
    const Vec oddDiffRe = re[1] - re[3], oddDiffIm = im[1] - im[3];
    re[0] = sumRe + oddSumRe;
    im[0] = sumIm + oddSumIm;
    re[1] = diffRe + oddDiffIm;
    im[1] = diffIm - oddDiffRe;
    re[2] = sumRe - oddSumRe;
    im[2] = sumIm - oddSumIm;
    re[3] = diffRe - oddDiffIm;
    im[3] = diffIm + oddDiffRe;
}

inline void rotate(Vec& re, Vec& im, Vec wRe, Vec wIm) noexcept
{
    const Vec r = re * wRe - im * wIm;
    im = re * wIm + im * wRe;
    re = r;
}

// Row j of the result holds lane j of each input.
inline void transpose(Vec (&v)[4]) noexcept
{
    const Vec t0 = shuffle<0, 4, 1, 5>(v[0], v[1]), t1 = shuffle<2, 6, 3, 7>(v[0], v[1]);
    const Vec t2 = shuffle<0, 4, 1, 5>(v[2], v[3]), t3 = shuffle<2, 6, 3, 7>(v[2], v[3]);
    v[0] = shuffle<0, 1, 4, 5>(t0, t2);
    v[1] = shuffle<2, 3, 6, 7>(t0, t2);
    v[2] = shuffle<0, 1, 4, 5>(t1, t3);
    v[3] = shuffle<2, 3, 6, 7>(t1, t3);
}

// Bin k of the real sequence from bins k and N - k of the half-size transform Z of its even (real parts)
// and odd (imaginary parts) samples: X = E + W^k (-j D / 2) with E = (Z[k] + conj Z[N - k]) / 2,
// D = Z[k] - conj Z[N - k] and W^k = e^(-j 2 pi k / 2N). For floats and for vectors of four bins alike.
struct SeparateBin
{
    template <typename T>
    void operator()(T aRe, T aIm, T bRe, T bIm, T wRe, T wIm, T& xRe, T& xIm) const noexcept
    {
        const T evenRe = (aRe + bRe) * 0.5f, evenIm = (aIm - bIm) * 0.5f;
        const T oddRe = (aIm + bIm) * 0.5f, oddIm = (bRe - aRe) * 0.5f; // -j D / 2
        xRe = evenRe + (oddRe * wRe - oddIm * wIm);
        xIm = evenIm + (oddRe * wIm + oddIm * wRe);
    }
};

// The reverse: Z'[k] = (X[k] + conj X[N - k]) + j (X[k] - conj X[N - k]) W^-k, twice the half-size spectrum
// of the even and odd samples.
struct CombineBin
{
    template <typename T>
    void operator()(T aRe, T aIm, T bRe, T bIm, T wRe, T wIm, T& zRe, T& zIm) const noexcept
    {
        const T sumRe = aRe + bRe, sumIm = aIm - bIm;
        const T diffRe = aRe - bRe, diffIm = aIm + bIm;
        const T rotatedRe = diffRe * wRe + diffIm * wIm, rotatedIm = diffIm * wRe - diffRe * wIm;
        zRe = sumRe - rotatedIm;
        zIm = sumIm + rotatedRe;
    }
};

// pair(in[k], in[N - k], W^k) into out[k] for k = 1 to N - 1: one bin at a time up to the first full vector,
// then four at a time against their mirror bins N - k down to N - k - 3.
template <typename Pair>
void forBinPairs(int half, const float* inRe, const float* inIm, const float* wRe, const float* wIm,
                 float* outRe, float* outIm, Pair pair) noexcept
{
    for (int k = 1; k < lanes; ++k)
        pair(inRe[k], inIm[k], inRe[half - k], inIm[half - k], wRe[k], wIm[k], outRe[k], outIm[k]);
    for (int k = lanes; k < half; k += lanes)
    {
        Vec xRe, xIm;
        pair(load(inRe + k), load(inIm + k), reversed(load(inRe + half - k - 3)),
             reversed(load(inIm + half - k - 3)), load(wRe + k), load(wIm + k), xRe, xIm);
        store(outRe + k, xRe);
        store(outIm + k, xIm);
    }
}
} // namespace

template <int order> VectorFft<order>::VectorFft() noexcept
{
    int n = size, offset = 0;
    for (int stage = 0; stage < numRadix4Stages; ++stage)
    {
        const int m = n / 4;
        for (int p = 0; p < m; ++p)
            for (int r = 1; r <= 3; ++r)
            {
                const double angle = -twoPi * (double)(r * p) / (double)n;
                twiddleRe[r - 1][offset + p] = (float)std::cos(angle);
                twiddleIm[r - 1][offset + p] = (float)std::sin(angle);
            }
        offset += m;
        n = m;
    }
}

template <int order>
STILLMOOR_VECTOR_CLONES void VectorFft<order>::forward(const float* inRe, const float* inIm, float* outRe,
                                                       float* outIm) const noexcept
{
    constexpr int numStages = numRadix4Stages + order % 2;
    float workRe[(size_t)size], workIm[(size_t)size];

    const float* xRe = inRe;
    const float* xIm = inIm;
    int n = size, stride = 1, offset = 0;
    for (int stage = 0; stage < numStages; ++stage)
    {
        // Alternating between the two buffers so that the last stage writes the output.
        const bool intoOutput = (numStages - 1 - stage) % 2 == 0;
        float* yRe = intoOutput ? outRe : workRe;
        float* yIm = intoOutput ? outIm : workIm;

        if (n == 2)
        {
            for (int q = 0; q < stride; q += lanes)
            {
                const Vec aRe = load(xRe + q), aIm = load(xIm + q);
                const Vec bRe = load(xRe + q + stride), bIm = load(xIm + q + stride);
                store(yRe + q, aRe + bRe);
                store(yIm + q, aIm + bIm);
                store(yRe + q + stride, aRe - bRe);
                store(yIm + q + stride, aIm - bIm);
            }
            n = 1;
            stride *= 2;
        }
        else if (stride == 1)
        {
            // Four butterflies side by side, one per lane; a transpose puts each one's four outputs next to
            // each other, where this stage stores them.
            const int m = n / 4;
            for (int p = 0; p < m; p += lanes)
            {
                Vec re[4], im[4];
                for (int t = 0; t < 4; ++t)
                {
                    re[t] = load(xRe + p + t * m);
                    im[t] = load(xIm + p + t * m);
                }
                butterfly(re, im);
                for (int r = 1; r < 4; ++r)
                    rotate(re[r], im[r], load(twiddleRe[r - 1] + offset + p),
                           load(twiddleIm[r - 1] + offset + p));
                transpose(re);
                transpose(im);
                for (int j = 0; j < 4; ++j)
                {
                    store(yRe + 4 * (p + j), re[j]);
                    store(yIm + 4 * (p + j), im[j]);
                }
            }
            offset += m;
            n = m;
            stride = 4;
        }
        else
        {
            const int m = n / 4;
            for (int p = 0; p < m; ++p)
            {
                Vec wRe[3], wIm[3];
                for (int r = 0; r < 3; ++r)
                {
                    wRe[r] = splat(twiddleRe[r][offset + p]);
                    wIm[r] = splat(twiddleIm[r][offset + p]);
                }
                for (int q = 0; q < stride; q += lanes)
                {
                    Vec re[4], im[4];
                    for (int t = 0; t < 4; ++t)
                    {
                        re[t] = load(xRe + q + stride * (p + t * m));
                        im[t] = load(xIm + q + stride * (p + t * m));
                    }
                    butterfly(re, im);
                    for (int r = 1; r < 4; ++r)
                        rotate(re[r], im[r], wRe[r - 1], wIm[r - 1]);
                    for (int r = 0; r < 4; ++r)
                    {
                        store(yRe + q + stride * (4 * p + r), re[r]);
                        store(yIm + q + stride * (4 * p + r), im[r]);
                    }
                }
            }
            offset += m;
            n = m;
            stride *= 4;
        }

        xRe = yRe;
        xIm = yIm;
    }
}

template <int order> RealVectorFft<order>::RealVectorFft() noexcept
{
    for (int k = 0; k < half; ++k)
    {
        const double angle = -twoPi * (double)k / (double)size;
        rotationRe[k] = (float)std::cos(angle);
        rotationIm[k] = (float)std::sin(angle);
    }
}

template <int order>
STILLMOOR_VECTOR_CLONES void RealVectorFft<order>::forward(const float* x, float* binRe,
                                                           float* binIm) const noexcept
{
    float packedRe[(size_t)half], packedIm[(size_t)half], zRe[(size_t)half], zIm[(size_t)half];
    for (int n = 0; n < half; n += lanes)
    {
        const Vec first = load(x + 2 * n), second = load(x + 2 * n + lanes);
        store(packedRe + n, shuffle<0, 2, 4, 6>(first, second));
        store(packedIm + n, shuffle<1, 3, 5, 7>(first, second));
    }
    halfTransform.forward(packedRe, packedIm, zRe, zIm);

    // Bins 0 and N pair Z[0] with itself: the sum and the difference of its two parts, both real.
    binRe[0] = zRe[0] + zIm[0];
    binIm[0] = 0.0f;
    binRe[half] = zRe[0] - zIm[0];
    binIm[half] = 0.0f;
    forBinPairs(half, zRe, zIm, rotationRe, rotationIm, binRe, binIm, SeparateBin{});
}

template <int order>
STILLMOOR_VECTOR_CLONES void RealVectorFft<order>::inverse(const float* binRe, const float* binIm,
                                                           float* x) const noexcept
{
    float zRe[(size_t)half], zIm[(size_t)half], packedRe[(size_t)half], packedIm[(size_t)half];
    zRe[0] = binRe[0] + binRe[half];
    zIm[0] = binRe[0] - binRe[half];
    forBinPairs(half, binRe, binIm, rotationRe, rotationIm, zRe, zIm, CombineBin{});
    halfTransform.inverse(zRe, zIm, packedRe, packedIm);

    for (int n = 0; n < half; n += lanes)
    {
        const Vec re = load(packedRe + n), im = load(packedIm + n);
        store(x + 2 * n, shuffle<0, 4, 1, 5>(re, im));
        store(x + 2 * n + lanes, shuffle<2, 6, 3, 7>(re, im));
    }
}

// The suppressor's sizes: the 1024-point analysis and the 512-point filter design.
template class VectorFft<8>;
template class VectorFft<9>;
template class RealVectorFft<9>;
template class RealVectorFft<10>;
} // namespace stillmoor
