#pragma once

#include <cmath>

namespace stillmoor
{
// 0.5 - 0.5 cos(2 pi i / denominator), in the float steps the profile's power scale was defined with.
inline float hannValue(int i, float denominator) noexcept
{
    return std::cos((float)i * 6.2831855f / denominator) * -0.5f + 0.5f;
}
} // namespace stillmoor
