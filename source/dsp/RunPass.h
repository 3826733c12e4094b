#pragma once

namespace stillmoor
{
// A follower's pass over a run, taken a step at a time, so that another stage's serial loop can carry it
// along: a loop that waits on a long recurrence of its own takes this short one at no cost, where the pass
// alone would wait on each of its steps. Pass derives from RunPass<Pass> and has step (), which takes step
// next and advances it. An empty pass has no steps.
template <typename Pass> struct RunPass
{
    int next = 0, end = 0;

    void stepIfAny() noexcept
    {
        if (next < end)
            static_cast<Pass&>(*this).step();
    }

    // Stepped on a copy: the steps' stores could alias the pass's own fields, which would then go through
    // memory on every step of the chain.
    void finish() noexcept
    {
        Pass pass = static_cast<Pass&>(*this);
        while (pass.next < pass.end)
            pass.step();
        static_cast<Pass&>(*this) = pass;
    }
};
} // namespace stillmoor
