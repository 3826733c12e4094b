#include "dsp/math/VectorFft.h"

#include <cmath>

namespace stillmoor
{
namespace
{
using namespace simd;

constexpr double twoPi = 6.283185307179586476925286766559;

#define STILLMOOR_INLINE __attribute__((always_inline)) inline

// A radix-4 butterfly of the forward transform on four inputs a, b, c, d, before the twiddles:
// a + b + c + d, (a - c) - j (b - d), a - b + c - d, (a - c) + j (b - d).
template <typename V> STILLMOOR_INLINE void butterfly(V (&re)[4], V (&im)[4]) noexcept
{
    const V sumRe = re[0] + re[2], sumIm = im[0] + im[2];
    const V diffRe = re[0] - re[2], diffIm = im[0] - im[2];
    const V oddSumRe = re[1] + re[3], oddSumIm = im[1] + im[3];
    const V oddDiffRe = re[1] - re[3], oddDiffIm = im[1] - im[3];
    re[0] = sumRe + oddSumRe;
    im[0] = sumIm + oddSumIm;
    re[1] = diffRe + oddDiffIm;
    im[1] = diffIm - oddDiffRe;
    re[2] = sumRe - oddSumRe;
    im[2] = sumIm - oddSumIm;
    re[3] = diffRe - oddDiffIm;
    im[3] = diffIm + oddDiffRe;
}

template <typename V> STILLMOOR_INLINE void rotate(V& re, V& im, V wRe, V wIm) noexcept
{
    const V r = re * wRe - im * wIm;
    im = re * wIm + im * wRe;
    re = r;
}

// The first output of a butterfly on a, b, c, d, as butterfly computes it: (a + c) + (b + d).
template <typename V> STILLMOOR_INLINE V firstOutput(const V (&v)[4]) noexcept
{
    return (v[0] + v[2]) + (v[1] + v[3]);
}

// The butterfly of a stage on the four inputs x[at + step t], t = 0 to 3, with its three twiddles: its four
// outputs in re, im.
template <typename V>
STILLMOOR_INLINE void stageButterfly(const float* xRe, const float* xIm, int at, int step, const V (&wRe)[3],
                                     const V (&wIm)[3], V (&re)[4], V (&im)[4]) noexcept
{
    for (int t = 0; t < 4; ++t)
    {
        re[t] = loadAs<V>(xRe + at + step * t);
        im[t] = loadAs<V>(xIm + at + step * t);
    }
    butterfly(re, im);
    for (int r = 1; r < 4; ++r)
        rotate(re[r], im[r], wRe[r - 1], wIm[r - 1]);
}

// Row j of the result holds lane j of each input.
template <bool splitOrder = false> STILLMOOR_INLINE void transpose(Vec (&v)[4]) noexcept
{
    const Vec t0 = shuffle<0, 4, 1, 5>(v[0], v[1]), t1 = shuffle<2, 6, 3, 7>(v[0], v[1]);
    const Vec t2 = shuffle<0, 4, 1, 5>(v[2], v[3]), t3 = shuffle<2, 6, 3, 7>(v[2], v[3]);
    v[0] = shuffle<0, 1, 4, 5>(t0, t2);
    v[1] = shuffle<2, 3, 6, 7>(t0, t2);
    v[2] = shuffle<0, 1, 4, 5>(t1, t3);
    v[3] = shuffle<2, 3, 6, 7>(t1, t3);
}

// Lane j of the four inputs, for j = 0 to 7 in turn, as 32 consecutive values: the four-lane transpose in
// each half, then the halves regrouped. In the order the real inputs' split leaves the lanes (see split), j
// = 0, 1, 4, 5, 2, 3, 6, 7, the halves are regrouped in that order.
template <bool splitOrder = false> STILLMOOR_EIGHT_LANE_INLINE void transpose(Vec8 (&v)[4]) noexcept
{
    const Vec8 t0 = shuffle8<0, 8, 1, 9, 4, 12, 5, 13>(v[0], v[1]);
    const Vec8 t1 = shuffle8<2, 10, 3, 11, 6, 14, 7, 15>(v[0], v[1]);
    const Vec8 t2 = shuffle8<0, 8, 1, 9, 4, 12, 5, 13>(v[2], v[3]);
    const Vec8 t3 = shuffle8<2, 10, 3, 11, 6, 14, 7, 15>(v[2], v[3]);
    const Vec8 u0 = shuffle8<0, 1, 8, 9, 4, 5, 12, 13>(t0, t2);
    const Vec8 u1 = shuffle8<2, 3, 10, 11, 6, 7, 14, 15>(t0, t2);
    const Vec8 u2 = shuffle8<0, 1, 8, 9, 4, 5, 12, 13>(t1, t3);
    const Vec8 u3 = shuffle8<2, 3, 10, 11, 6, 7, 14, 15>(t1, t3);
    if constexpr (splitOrder)
    {
        v[0] = shuffle8<0, 1, 2, 3, 8, 9, 10, 11>(u0, u1);
        v[1] = shuffle8<4, 5, 6, 7, 12, 13, 14, 15>(u0, u1);
        v[2] = shuffle8<0, 1, 2, 3, 8, 9, 10, 11>(u2, u3);
        v[3] = shuffle8<4, 5, 6, 7, 12, 13, 14, 15>(u2, u3);
    }
    else
    {
        v[0] = shuffle8<0, 1, 2, 3, 8, 9, 10, 11>(u0, u1);
        v[1] = shuffle8<0, 1, 2, 3, 8, 9, 10, 11>(u2, u3);
        v[2] = shuffle8<4, 5, 6, 7, 12, 13, 14, 15>(u0, u1);
        v[3] = shuffle8<4, 5, 6, 7, 12, 13, 14, 15>(u2, u3);
    }
}

// The four lower and the four upper lanes of a and b, side by side: (a low, b low) and (a high, b high).
STILLMOOR_EIGHT_LANE_INLINE Vec8 lowHalves(Vec8 a, Vec8 b) noexcept
{
    return shuffle8<0, 1, 2, 3, 8, 9, 10, 11>(a, b);
}

STILLMOOR_EIGHT_LANE_INLINE Vec8 highHalves(Vec8 a, Vec8 b) noexcept
{
    return shuffle8<4, 5, 6, 7, 12, 13, 14, 15>(a, b);
}

// A radix-4 stage over a stride of four on eight lanes: the butterfly groups p and p + 1 side by side, four
// lanes each, with their own twiddles; their outputs lie 16 values apart.
// The twiddles of groups p and p + 1, four lanes each, lie side by side in the paired tables (see VectorFft).
STILLMOOR_EIGHT_LANE_INLINE void pairedStage(const float* const (&pairedRe)[3],
                                             const float* const (&pairedIm)[3], int m, const float* xRe,
                                             const float* xIm, float* yRe, float* yIm) noexcept
{
    for (int p = 0; p < m; p += 2)
    {
        Vec8 wRe[3], wIm[3];
        for (int r = 0; r < 3; ++r)
        {
            wRe[r] = loadAs<Vec8>(pairedRe[r] + 4 * p);
            wIm[r] = loadAs<Vec8>(pairedIm[r] + 4 * p);
        }
        Vec8 re[4], im[4];
        for (int t = 0; t < 4; ++t)
        {
            re[t] = loadAs<Vec8>(xRe + 4 * (p + t * m));
            im[t] = loadAs<Vec8>(xIm + 4 * (p + t * m));
        }
        butterfly(re, im);
        for (int r = 1; r < 4; ++r)
            rotate(re[r], im[r], wRe[r - 1], wIm[r - 1]);
        float* const toRe = yRe + 16 * p;
        float* const toIm = yIm + 16 * p;
        for (int r = 0; r < 4; r += 2)
        {
            store(toRe + 4 * r, lowHalves(re[r], re[r + 1]));
            store(toIm + 4 * r, lowHalves(im[r], im[r + 1]));
            store(toRe + 16 + 4 * r, highHalves(re[r], re[r + 1]));
            store(toIm + 16 + 4 * r, highHalves(im[r], im[r + 1]));
        }
    }
}

// The last stage for its first numOutputs outputs alone (at most one stride of them): the first output of
// each butterfly, which takes no twiddle, computed as the full butterfly computes it.
template <typename V>
STILLMOOR_INLINE void firstOutputsOfLastStage(int n, int stride, int numOutputs, const float* xRe,
                                              const float* xIm, float* yRe, float* yIm) noexcept
{
    for (int q = 0; q < numOutputs; q += laneCount<V>)
    {
        if (n == 2)
        {
            store(yRe + q, loadAs<V>(xRe + q) + loadAs<V>(xRe + q + stride));
            store(yIm + q, loadAs<V>(xIm + q) + loadAs<V>(xIm + q + stride));
            continue;
        }
        V re[4], im[4];
        for (int t = 0; t < 4; ++t)
        {
            re[t] = loadAs<V>(xRe + q + stride * t);
            im[t] = loadAs<V>(xIm + q + stride * t);
        }
        store(yRe + q, firstOutput(re));
        store(yIm + q, firstOutput(im));
    }
}

// The radix-4 stage of sub-size 8 (butterfly groups p = 0 and 1) and the radix-2 stage after it, in one
// pass: the radix-2 stage pairs output r of group 0 with output r of group 1, the same q in each.
template <typename V>
STILLMOOR_INLINE void lastTwoStages(const float* const (&twiddleRe)[3], const float* const (&twiddleIm)[3],
                                    int offset, int stride, const float* xRe, const float* xIm, float* yRe,
                                    float* yIm) noexcept
{
    constexpr int m = 2;
    V wRe[m][3], wIm[m][3];
    for (int p = 0; p < m; ++p)
        for (int r = 0; r < 3; ++r)
        {
            wRe[p][r] = splatAs<V>(twiddleRe[r][offset + p]);
            wIm[p][r] = splatAs<V>(twiddleIm[r][offset + p]);
        }
    const int half = 4 * stride; // the radix-2 stage's stride
    for (int q = 0; q < stride; q += laneCount<V>)
    {
        V re[m][4], im[m][4];
        for (int p = 0; p < m; ++p)
        {
            stageButterfly(xRe, xIm, q + stride * p, stride * m, wRe[p], wIm[p], re[p], im[p]);
        }
        for (int r = 0; r < 4; ++r)
        {
            store(yRe + q + stride * r, re[0][r] + re[1][r]);
            store(yIm + q + stride * r, im[0][r] + im[1][r]);
            store(yRe + q + stride * r + half, re[0][r] - re[1][r]);
            store(yIm + q + stride * r + half, im[0][r] - im[1][r]);
        }
    }
}

// The radix-4 stage of sub-size 16 (butterfly groups p = 0 to 3, stride s) and the last one after it
// (sub-size 4, stride 4 s), in one pass in registers: the last stage takes output r of the four groups, the
// same q in each, as its four inputs. Of the last stage's outputs, numOutputs below its stride alone take its
// first output of each butterfly, as firstOutputsOfLastStage computes it.
template <typename V>
STILLMOOR_INLINE void lastTwoRadix4Stages(const float* const (&twiddleRe)[3],
                                          const float* const (&twiddleIm)[3], int offset, int stride,
                                          int numOutputs, const float* xRe, const float* xIm, float* yRe,
                                          float* yIm) noexcept
{
    constexpr int m = 4;
    const int last = 4 * stride; // the last stage's stride
    const bool allOutputs = numOutputs == 4 * last;
    V lastRe[3], lastIm[3];
    for (int r = 0; r < 3; ++r)
    {
        lastRe[r] = splatAs<V>(twiddleRe[r][offset + m]);
        lastIm[r] = splatAs<V>(twiddleIm[r][offset + m]);
    }
    for (int q = 0; q < stride; q += laneCount<V>)
    {
        V re[4][m], im[4][m]; // [r][p]: output r of group p, input p of the last stage's butterfly r
        for (int p = 0; p < m; ++p)
        {
            // Each group's twiddles read where they are used: kept in registers across the groups they
            // would crowd out the butterflies' values.
            V wRe[3], wIm[3], a[4], b[4];
            for (int r = 0; r < 3; ++r)
            {
                wRe[r] = splatAs<V>(twiddleRe[r][offset + p]);
                wIm[r] = splatAs<V>(twiddleIm[r][offset + p]);
            }
            stageButterfly(xRe, xIm, q + stride * p, stride * m, wRe, wIm, a, b);
            for (int r = 0; r < 4; ++r)
            {
                re[r][p] = a[r];
                im[r][p] = b[r];
            }
        }
        for (int r = 0; r < 4; ++r)
        {
            const int at = q + stride * r;
            if (!allOutputs)
            {
                if (at < numOutputs)
                {
                    store(yRe + at, firstOutput(re[r]));
                    store(yIm + at, firstOutput(im[r]));
                }
                continue;
            }
            butterfly(re[r], im[r]);
            for (int k = 1; k < 4; ++k)
                rotate(re[r][k], im[r][k], lastRe[k - 1], lastIm[k - 1]);
            for (int k = 0; k < 4; ++k)
            {
                store(yRe + at + last * k, re[r][k]);
                store(yIm + at + last * k, im[r][k]);
            }
        }
    }
}

// The first stage (sub-size size, stride 1) for butterflies p to p + lanes - 1 of its m, given their four
// inputs p + t m as re[t], im[t]: the twiddles of the first stage lie at the start of the tables.
template <typename V, bool splitOrder>
STILLMOOR_INLINE void firstStageBlock(const float* const (&twiddleRe)[3], const float* const (&twiddleIm)[3],
                                      int p, V (&re)[4], V (&im)[4], float* yRe, float* yIm) noexcept
{
    constexpr int lanes = laneCount<V>;
    butterfly(re, im);
    for (int r = 1; r < 4; ++r)
        rotate(re[r], im[r], loadAs<V>(twiddleRe[r - 1] + p), loadAs<V>(twiddleIm[r - 1] + p));
    transpose<splitOrder>(re);
    transpose<splitOrder>(im);
    for (int j = 0; j < 4; ++j)
    {
        store(yRe + 4 * p + lanes * j, re[j]);
        store(yIm + 4 * p + lanes * j, im[j]);
    }
}

// The first stage's inputs. Each fills re[t], im[t] with the vector of inputs p + t m, t = 0 to 3; the values
// are those the plain arrays would hold, so the transform computes the same. upperHalfZero: inputs c and d
// are zero past the first vector (see transformStages); splitOrder: on eight lanes, the lanes come in the
// order split leaves them.

// Real and imaginary parts in two arrays.
struct SplitInput
{
    static constexpr bool upperHalfZero = false;
    static constexpr bool splitOrder = false;
    const float* re;
    const float* im;

    template <typename V> STILLMOOR_INLINE void operator()(int p, int m, V (&r)[4], V (&i)[4]) const noexcept
    {
        for (int t = 0; t < 4; ++t)
        {
            r[t] = loadAs<V>(re + p + t * m);
            i[t] = loadAs<V>(im + p + t * m);
        }
    }
};

// Even and odd lanes of first and second (in that order) into even and odd.
STILLMOOR_INLINE void split(Vec first, Vec second, Vec& even, Vec& odd) noexcept
{
    even = shuffle<0, 2, 4, 6>(first, second);
    odd = shuffle<1, 3, 5, 7>(first, second);
}

// On eight lanes within each half alone, one instruction each: the lanes hold values 0, 1, 4, 5, 2, 3, 6, 7
// of the even and odd ones, an order the first stage's twiddles (VectorFft::splitTwiddleRe) and its
// transpose follow.
STILLMOOR_EIGHT_LANE_INLINE void split(Vec8 first, Vec8 second, Vec8& even, Vec8& odd) noexcept
{
    even = shuffle8<0, 2, 8, 10, 4, 6, 12, 14>(first, second);
    odd = shuffle8<1, 3, 9, 11, 5, 7, 13, 15>(first, second);
}

// The product as rounded by itself: the compiler may not fuse it into an addition that uses it. Clang
// fuses only within one expression (its default), so the product of a function of its own stays apart; GCC
// fuses across statements and is kept from it by an empty statement that holds the value in a register.
template <typename V> STILLMOOR_INLINE V roundedProduct(V a, V b) noexcept
{
    V product = a * b;
#if defined(__clang__)
#elif defined(__x86_64__) || defined(__i386__)
    asm("" : "+x"(product));
#elif defined(__aarch64__)
    asm("" : "+w"(product));
#else
    asm("" : "+m"(product));
#endif
    return product;
}

// A real sequence x of twice the size: input n is x[2n] + j x[2n + 1]. Windowed, of the products
// x[n] window[n].
template <bool windowed> struct InterleavedInput
{
    static constexpr bool upperHalfZero = false;
    static constexpr bool splitOrder = true;
    const float* x;
    const float* window;

    template <typename V> STILLMOOR_INLINE V samples(int n) const noexcept
    {
        if constexpr (windowed)
            return roundedProduct(loadAs<V>(x + n), loadAs<V>(window + n));
        else
            return loadAs<V>(x + n);
    }

    template <typename V> STILLMOOR_INLINE void at(int index, V& re, V& im) const noexcept
    {
        split(samples<V>(2 * index), samples<V>(2 * index + laneCount<V>), re, im);
    }

    template <typename V>
    STILLMOOR_INLINE void operator()(int p, int m, V (&re)[4], V (&im)[4]) const noexcept
    {
        for (int t = 0; t < 4; ++t)
            at(p + t * m, re[t], im[t]);
    }
};

// The same for a real, even sequence of twice the size given by its values 0 to size: x[2 size - n] = x[n].
// Inputs 0 to size / 2 - 1 (t = 0 and 1) lie in the given values in order, the others in reverse.
struct EvenInput
{
    static constexpr bool upperHalfZero = false;
    static constexpr bool splitOrder = true;
    const float* x;

    template <typename V>
    STILLMOOR_INLINE void operator()(int p, int m, V (&re)[4], V (&im)[4]) const noexcept
    {
        constexpr int lanes = laneCount<V>;
        const int size = 4 * m;
        for (int t = 0; t < 2; ++t)
        {
            const int n = 2 * (p + t * m);
            split(loadAs<V>(x + n), loadAs<V>(x + n + lanes), re[t], im[t]);
        }
        for (int t = 2; t < 4; ++t)
        {
            // Values 2 size - n back to 2 size - n - 2 lanes + 1.
            const int n = 2 * size - 2 * (p + t * m);
            split(reversedLanes(loadAs<V>(x + n - (lanes - 1))),
                  reversedLanes(loadAs<V>(x + n - lanes - (lanes - 1))), re[t], im[t]);
        }
    }
};

// A real sequence of twice the size whose values past the middle, size + 1 to 2 size - 1, are zero and not
// read: inputs c (t = 2) are zero past the first, inputs d (t = 3) all zero.
struct LowerHalfInput
{
    static constexpr bool upperHalfZero = true;
    static constexpr bool splitOrder = true;
    InterleavedInput<false> values;

    template <typename V> STILLMOOR_INLINE void firstTwo(int p, int m, V (&re)[4], V (&im)[4]) const noexcept
    {
        values.at(p, re[0], im[0]);
        values.at(p + m, re[1], im[1]);
    }

    template <typename V>
    STILLMOOR_INLINE void operator()(int p, int m, V (&re)[4], V (&im)[4]) const noexcept
    {
        firstTwo(p, m, re, im);
        re[2] = im[2] = re[3] = im[3] = V{};
        re[2][0] = values.x[4 * m];
    }
};

// The stages of the transform on vectors of V. Each lane runs the same operations, in the same order, on
// the same values whatever the lane count, so four and eight lanes give the same results; only how the
// values are grouped into vectors differs. Outputs from numOutputs on are left out where the last stage
// allows it (see VectorFft::forwardFirst).
// The first stage takes its inputs from Input (see the inputs above), and stores them in workRe, workIm or
// the output, so that the last pass writes the output.
template <typename V, int order, typename Input>
STILLMOOR_INLINE void transformStages(const float* const (&twiddleRe)[3], const float* const (&twiddleIm)[3],
                                      const float* const (&pairedRe)[3], const float* const (&pairedIm)[3],
                                      const float* const (&splitRe)[3], const float* const (&splitIm)[3],
                                      const Input& input, float* outRe, float* outIm, int numOutputs) noexcept
{
    constexpr int lanes = laneCount<V>;
    constexpr int size = 1 << order;
    // An odd order's last radix-4 stage and the radix-2 one after it run as one pass where all outputs are
    // wanted: the radix-2 stage adds one value to another, and a pass of its own would store and load them.
    constexpr bool oddOrder = order % 2 == 1;
    const bool fuseLastTwo = oddOrder && numOutputs == size;
    // On eight lanes an even order's last two radix-4 stages, of sub-sizes 16 and 4, run as one pass too
    // where the first of them spans whole vectors. Not on four: this file lets the compiler fuse multiplies
    // into additions, and there it pairs the rotations' products differently in that form.
    constexpr bool fuseLastRadix4 = lanes == 8 && !oddOrder && order >= 6 && (1 << (order - 4)) >= lanes;
    const int numPasses = order / 2 + (oddOrder && !fuseLastTwo ? 1 : 0) - (fuseLastRadix4 ? 1 : 0);
    float workRe[(size_t)size], workIm[(size_t)size];

    // A butterfly per lane side by side; a transpose puts each one's four outputs next to each other, where
    // the first stage stores them.
    const bool firstIntoOutput = (numPasses - 1) % 2 == 0;
    float* const firstRe = firstIntoOutput ? outRe : workRe;
    float* const firstIm = firstIntoOutput ? outIm : workIm;
    constexpr int firstM = size / 4;
    constexpr bool splitOrder = Input::splitOrder && lanes == 8;
    const float* const(&firstRe3)[3] = splitOrder ? splitRe : twiddleRe;
    const float* const(&firstIm3)[3] = splitOrder ? splitIm : twiddleIm;
    for (int p = 0; p < firstM; p += lanes)
    {
        V re[4], im[4];
        if constexpr (Input::upperHalfZero)
        {
            // Inputs c and d of every butterfly past the first vector are zero: as constants, the compiler
            // leaves out exactly the operations that give their first operand unchanged (x - 0 is x, while
            // x + 0 turns -0 into +0 and stays).
            if (p != 0)
            {
                input.firstTwo(p, firstM, re, im);
                re[2] = im[2] = re[3] = im[3] = V{};
                firstStageBlock<V, splitOrder>(firstRe3, firstIm3, p, re, im, firstRe, firstIm);
                continue;
            }
        }
        input(p, firstM, re, im);
        firstStageBlock<V, splitOrder>(firstRe3, firstIm3, p, re, im, firstRe, firstIm);
    }

    const float* xRe = firstRe;
    const float* xIm = firstIm;
    int n = firstM, stride = 4, offset = firstM;
    for (int stage = 1; stage < numPasses; ++stage)
    {
        // Alternating between the two buffers so that the last pass writes the output.
        const bool intoOutput = (numPasses - 1 - stage) % 2 == 0;
        float* yRe = intoOutput ? outRe : workRe;
        float* yIm = intoOutput ? outIm : workIm;

        if (stage == numPasses - 1 && fuseLastRadix4)
        {
            lastTwoRadix4Stages<V>(twiddleRe, twiddleIm, offset, stride, numOutputs, xRe, xIm, yRe, yIm);
            break;
        }
        if (stage == numPasses - 1 && numOutputs < size)
        {
            firstOutputsOfLastStage<V>(n, stride, numOutputs, xRe, xIm, yRe, yIm);
            break;
        }
        if (stage == numPasses - 1 && fuseLastTwo)
        {
            lastTwoStages<V>(twiddleRe, twiddleIm, offset, stride, xRe, xIm, yRe, yIm);
            break;
        }
        if (stride < lanes)
        {
            if constexpr (lanes == 8)
                pairedStage(pairedRe, pairedIm, n / 4, xRe, xIm, yRe, yIm);
            offset += n / 4;
            n /= 4;
            stride *= 4;
        }
        else
        {
            const int m = n / 4;
            for (int p = 0; p < m; ++p)
            {
                V wRe[3], wIm[3];
                for (int r = 0; r < 3; ++r)
                {
                    wRe[r] = splatAs<V>(twiddleRe[r][offset + p]);
                    wIm[r] = splatAs<V>(twiddleIm[r][offset + p]);
                }
                for (int q = 0; q < stride; q += lanes)
                {
                    V re[4], im[4];
                    stageButterfly(xRe, xIm, q + stride * p, stride * m, wRe, wIm, re, im);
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

    // The second stage's, of sub-size size / 4, for the paired eight-lane form: each twiddle four times.
    const int secondOffset = size / 4;
    for (int p = 0; p < size / 16; ++p)
        for (int r = 0; r < 3; ++r)
            for (int lane = 0; lane < 4; ++lane)
            {
                pairedTwiddleRe[r][4 * p + lane] = twiddleRe[r][secondOffset + p];
                pairedTwiddleIm[r][4 * p + lane] = twiddleIm[r][secondOffset + p];
            }

    // The first stage's, for each eight butterflies in the order the real inputs' split gives them.
    constexpr int splitOrder[8] = {0, 1, 4, 5, 2, 3, 6, 7};
    for (int p = 0; p < size / 4; p += 8)
        for (int r = 0; r < 3; ++r)
            for (int lane = 0; lane < 8; ++lane)
            {
                splitTwiddleRe[r][p + lane] = twiddleRe[r][p + splitOrder[lane]];
                splitTwiddleIm[r][p + lane] = twiddleIm[r][p + splitOrder[lane]];
            }
}

template <int order>
void VectorFft<order>::forward(const float* inRe, const float* inIm, float* outRe,
                               float* outIm) const noexcept
{
    forwardFirst(inRe, inIm, outRe, outIm, size);
}

template <int order>
void VectorFft<order>::forwardFirst(const float* inRe, const float* inIm, float* outRe, float* outIm,
                                    int numOutputs) const noexcept
{
    if (eightLanes)
        forwardEightLanes(inRe, inIm, outRe, outIm, numOutputs);
    else
        forwardFourLanes(inRe, inIm, outRe, outIm, numOutputs);
}

template <int order>
template <typename V, typename Input>
STILLMOOR_INLINE void VectorFft<order>::forwardFrom(const Input& input, float* outRe, float* outIm,
                                                    int numOutputs) const noexcept
{
    const float* const re[3] = {twiddleRe[0], twiddleRe[1], twiddleRe[2]};
    const float* const im[3] = {twiddleIm[0], twiddleIm[1], twiddleIm[2]};
    const float* const pairRe[3] = {pairedTwiddleRe[0], pairedTwiddleRe[1], pairedTwiddleRe[2]};
    const float* const pairIm[3] = {pairedTwiddleIm[0], pairedTwiddleIm[1], pairedTwiddleIm[2]};
    const float* const splitRe[3] = {splitTwiddleRe[0], splitTwiddleRe[1], splitTwiddleRe[2]};
    const float* const splitIm[3] = {splitTwiddleIm[0], splitTwiddleIm[1], splitTwiddleIm[2]};
    transformStages<V, order>(re, im, pairRe, pairIm, splitRe, splitIm, input, outRe, outIm, numOutputs);
}

template <int order>
template <typename V>
STILLMOOR_INLINE void VectorFft<order>::forwardOfRealOn(RealInput layout, const float* x, const float* window,
                                                        float* outRe, float* outIm) const noexcept
{
    switch (layout)
    {
    case RealInput::interleaved:
        forwardFrom<V>(InterleavedInput<false>{x, nullptr}, outRe, outIm, size);
        break;
    case RealInput::windowed:
        forwardFrom<V>(InterleavedInput<true>{x, window}, outRe, outIm, size);
        break;
    case RealInput::even:
        forwardFrom<V>(EvenInput{x}, outRe, outIm, size);
        break;
    case RealInput::lowerHalf:
        forwardFrom<V>(LowerHalfInput{{x, nullptr}}, outRe, outIm, size);
        break;
    }
}

template <int order>
STILLMOOR_VECTOR_CLONES void VectorFft<order>::forwardOfRealFourLanes(RealInput layout, const float* x,
                                                                      const float* window, float* outRe,
                                                                      float* outIm) const noexcept
{
    forwardOfRealOn<Vec>(layout, x, window, outRe, outIm);
}

template <int order>
STILLMOOR_EIGHT_LANE_TARGET void VectorFft<order>::forwardOfRealEightLanes(RealInput layout, const float* x,
                                                                           const float* window, float* outRe,
                                                                           float* outIm) const noexcept
{
#if STILLMOOR_EIGHT_LANES
    forwardOfRealOn<Vec8>(layout, x, window, outRe, outIm);
#else
    forwardOfRealFourLanes(layout, x, window, outRe, outIm);
#endif
}

template <int order>
STILLMOOR_VECTOR_CLONES void VectorFft<order>::forwardFourLanes(const float* inRe, const float* inIm,
                                                                float* outRe, float* outIm,
                                                                int numOutputs) const noexcept
{
    forwardFrom<Vec>(SplitInput{inRe, inIm}, outRe, outIm, numOutputs);
}

template <int order>
STILLMOOR_EIGHT_LANE_TARGET void VectorFft<order>::forwardEightLanes(const float* inRe, const float* inIm,
                                                                     float* outRe, float* outIm,
                                                                     int numOutputs) const noexcept
{
#if STILLMOOR_EIGHT_LANES
    static_assert(order >= 6, "the first two stages fill eight lanes");
    forwardFrom<Vec8>(SplitInput{inRe, inIm}, outRe, outIm, numOutputs);
#else
    forwardFourLanes(inRe, inIm, outRe, outIm, numOutputs);
#endif
}

// The suppressor's sizes: the 1024-point analysis and the 512-point filter design.
template class VectorFft<8>;
template class VectorFft<9>;
} // namespace stillmoor
