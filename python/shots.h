// One shot against a position of the sheet frame, with any of the three models: the
// fast simulator with its closed-form contacts or with the rigid-body board's contacts,
// and the rigid-body board itself (the referee's own run). Plain C++, no Python: the
// module converts its arrays into these structs and calls these with the GIL released.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace Pebbleton::Python {

enum class Model { ClosedForm, Board, RigidBody };

// "closed-form", "board" or "rigid-body"; false for any other name.
bool parseModel(std::string_view name, Model* out);

// Stones of the sheet frame; stone i is the i-th thrown of the end (even: the side
// without the hammer). present[i] false: stone i is not on the sheet.
struct Layout {
    double xy[16][2] = {};
    bool present[16] = {};
    int thrown = 0;  // the stone the shot throws (not present)
};

// A delivery in the sheet frame: vy < 0 towards the house; spin 0 or 1.
struct Delivery {
    double vx = 0, vy = 0;
    int spin = 0;
};

// Where one shot left the stones, written into arrays owned by the caller (the module's
// result arrays): xy (0, 0) for a stone not in play.
struct Outcome {
    double (*xy)[2];  // 16 rows
    bool* inPlay;     // 16 flags
};

// Empty when the stone lies in play on both the referee's single-precision test and the
// search frame's; otherwise a sentence saying why not.
std::string stoneProblem(double x, double y);
// Stones whose centres lie closer than this are refused as input: two stones touch at
// twice the radius (0.29 m), and the rigid-body board leaves resting stones that touched
// a few millimetres closer than that (0.2849 m the closest in 150 one-end games of random
// draws and taps).
inline constexpr double kOverlapTolerance = 0.01;
// Empty when no two present stones of layout overlap by more than kOverlapTolerance;
// otherwise a sentence naming the first two that do.
std::string overlapProblem(const Layout& layout);
// Empty for a delivery the referee would play (finite, no faster than its limit, spin 0/1).
std::string deliveryProblem(const Delivery& d);

// The trajectory tables and the search's start-up tables, built once (thread-safe).
void ensureTables();

// Plays each of the n deliveries d[k] from the throw point as stone layout.thrown and
// writes shot k's stones to xy[16 k ..] and inPlay[16 k ..]; the free-guard-zone rule is
// not applied. subSteps is the rigid-body board's sub-steps per 0.01 s step (RigidBody
// only).
void simulate(const Layout& layout, const Delivery* d, size_t n, Model model, int subSteps, double (*xy)[2],
              bool* inPlay);

}  // namespace Pebbleton::Python
