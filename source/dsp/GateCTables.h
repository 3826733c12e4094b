#pragma once

#include <cstddef>

// Gate C's tables over the "tight" amount: its base level (also the editor's Gate C readout), the knees of
// its gain curve in the open and the closed state, the closed curve's offset and the depth of its floor.
namespace stillmoor
{
template <std::size_t N> struct TightTable
{
    float grid[N];
    float values[N];
};

inline constexpr TightTable<9> tightBaseTable{
    {0.0f, 0.05f, 0.1f, 0.25f, 0.5f, 0.75f, 0.9f, 0.95f, 1.0f},
    {-77.63f, -74.33f, -71.6506f, -62.8319f, -47.9781f, -31.7644f, -18.7488f, -14.33f, -9.68f}};

inline constexpr TightTable<5> tightClosedOffsetTable{{0.1f, 0.25f, 0.5f, 0.75f, 0.9f},
                                                      {1.0616f, 1.1679f, 1.1679f, 1.1679f, 1.1572f}};

// The curve's knees relative to the base level, one set per gate state.
struct TightKneeTables
{
    TightTable<5> a, b, c;
};

inline constexpr TightKneeTables tightOpenKneeTables{
    {{0.1f, 0.25f, 0.5f, 0.75f, 0.9f}, {-7.5225f, -13.175f, -12.1656f, -10.8056f, -9.2969f}},
    {{0.1f, 0.25f, 0.5f, 0.75f, 0.9f}, {5.5994f, 5.4613f, 5.0788f, 4.5688f, 4.0588f}},
    {{0.1f, 0.25f, 0.5f, 0.75f, 0.9f}, {7.8094f, 7.5438f, 6.97f, 6.205f, 5.4931f}}};

inline constexpr TightKneeTables tightClosedKneeTables{
    {{0.1f, 0.25f, 0.5f, 0.75f, 0.9f}, {-7.3844f, -13.1538f, -12.155f, -10.8056f, -9.2756f}},
    {{0.1f, 0.25f, 0.5f, 0.75f, 0.9f}, {5.5994f, 5.3231f, 4.9194f, 4.3775f, 3.8569f}},
    {{0.1f, 0.25f, 0.5f, 0.75f, 0.9f}, {7.3206f, 6.9806f, 6.4494f, 5.7375f, 5.0894f}}};

inline constexpr TightTable<10> tightFloorTable{
    {0.0f, 0.1f, 0.195f, 0.25f, 0.3f, 0.35f, 0.4f, 0.5f, 0.75f, 1.0f},
    {-34.5f, -45.95f, -55.98f, -62.02f, -67.67f, -73.46f, -79.39f, -91.72f, -120.0f, -120.0f}};

// Linear between the grid points, held at the end values outside the grid.
inline float lookupTightTable(const float* grid, const float* values, int count, float x) noexcept
{
    if (x <= grid[0])
        return values[0];
    if (x >= grid[count - 1])
        return values[count - 1];

    int i = 1;
    while (x > grid[i])
        ++i;
    return values[i - 1] + (values[i] - values[i - 1]) * (x - grid[i - 1]) / (grid[i] - grid[i - 1]);
}

template <std::size_t N> float lookupTightTable(const TightTable<N>& table, float x) noexcept
{
    return lookupTightTable(table.grid, table.values, (int)N, x);
}
} // namespace stillmoor
