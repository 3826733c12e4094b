#pragma once

namespace stillmoor
{
// The per-sample stage (Gate C, Gate B, their product and the tail) walks a block in runs of this many
// samples. Each stage takes a run in passes (its detector, then the levels of the whole run, then its gain
// recurrence, then the linear gains), so the logarithms and exponentials of a run are computed side by side;
// the results stay within float rounding of taking the samples one at a time.
constexpr int stageRunLength = 64;
} // namespace stillmoor
