#pragma once

#include <cstring>
#include <tuple>

namespace stillmoor
{
// A stage's block coefficients, which are a function of the sample rate and the block's parameter values
// alone, formed again only when one of those values changes: automation aside, a block reads the same values
// as the one before, and forming them takes library exponentials. The values are compared by their bits, so
// a NaN or a signed zero is never taken for another value. prepare forgets them, as the rate may change.
template <typename Coefficients, typename... Inputs> class CoefficientCache
{
public:
    void forget() noexcept { formed = false; }

    // The coefficients for these inputs, from form (inputs...) when they are not the last ones.
    template <typename Form> const Coefficients& get(Form&& form, Inputs... inputs) noexcept
    {
        const std::tuple<Inputs...> now{inputs...};
        if (!formed || std::memcmp(&now, &last, sizeof now) != 0)
        {
            value = form(inputs...);
            last = now;
            formed = true;
        }
        return value;
    }

private:
    Coefficients value{};
    std::tuple<Inputs...> last{};
    bool formed = false;
};
} // namespace stillmoor
