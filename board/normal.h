// Standard normal values from a generator's uniform draws.
#pragma once
#include <cmath>

namespace Pebbleton {

template <class T>
struct Norm {
    // Two standard normal values from four draws (Box-Muller, independent pairs).
    template <class G>
    static void rand(T* a, T* b, G* g) {
        const T u1 = g->drand(), u2 = g->drand(), u3 = g->drand(), u4 = g->drand();
        const T twoPi = 6.283185307179587;
        *a = std::sqrt(-2 * std::log(u1)) * std::cos(twoPi * u2);
        *b = std::sqrt(-2 * std::log(u3)) * std::sin(twoPi * u4);
    }
};

}  // namespace Pebbleton
