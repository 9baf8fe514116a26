/*
 * Chooses a delivery by simulating candidates and comparing the positions they leave.
 * candidateGrid prepares the list; planReply turns a time budget, such as replyBudgetUs gives,
 * into a number of throws; choose throws that many from the front of the list, rates each result
 * with evaluate and re-rates the leaders with execution errors. Because choose takes a prefix, the
 * order candidateGrid gives the list must be kept. The functions share no changing state:
 * position, plan, clock and seed all come in as arguments.
 */
#include "baselines/oneply.h"

#include <algorithm>
#include <cmath>

#include "physics/shot.h"
#include "rules/game.h"
#include "rules/rules.h"
#include "sheet/geometry.h"

namespace Pebbleton::Baselines::OnePly {
namespace {

// Take-out weights of the weighted shots (HitWeightY: where the stone would stop if it
// struck nothing): just through the back of the house, firm, and the strongest in use.
constexpr float kTakeOutWeights[] = {11.0f, 13.0f, 16.0f};
constexpr int kWeightCount = static_cast<int>(sizeof kTakeOutWeights / sizeof kTakeOutWeights[0]);

// The targets' extent: across the house's width, from the back of the house to the hog line.
constexpr float kLeftX = Sheet::kCentreX - Sheet::kHouseContact;
constexpr float kWidth = 2 * Sheet::kHouseContact;
// y grows from the back of the house towards the hog line, so the back edge is the tee minus the
// radius and kLength is positive.
constexpr float kBackY = Sheet::kTeeY - Sheet::kHouseRadius;
constexpr float kLength = Sheet::kHogY - kBackY;

// Centre of cell i of n over [start, start + extent].
float cell(float start, float extent, int i, int n) {
    // The half step keeps targets off the borders: four cells over 0 to 8 have their centres at 1,
    // 3, 5 and 7. n must be above 0.
    return start + extent * (static_cast<float>(i) + 0.5f) / static_cast<float>(n);
}

Shot toShot(const _ShotVec& v) { return Shot{v.x, v.y, v.spin}; }

// Mirrors the lowest bits of k: with 3 bits, 1 (001) becomes 4 (100) and 3 (011) becomes 6 (110).
// Each number below 2^bits is hit exactly once, so it can serve as a reordering.
uint32_t reverseBits(uint32_t k, int bits) {
    uint32_t r = 0;
    for (int b = 0; b < bits; ++b) r |= ((k >> b) & 1u) << (bits - 1 - b);
    return r;
}

struct Rated {
    double value;
    int index;  // in the grid: the tie-break, so that the choice does not depend on sorting
};

bool better(const Rated& a, const Rated& b) { return a.value != b.value ? a.value > b.value : a.index < b.index; }

}  // namespace

std::vector<Shot> candidateGrid(int size) {
    // Size 2304 gives r = 24 and 8 hit rows: 576 draws and 3 × 8 × 24 = 576 weighted shots for
    // each spin, 2304 in all. When r is not a multiple of 3 the total differs from 4 r². Sizes
    // below 1 count as 1.
    const int r = std::max(1, static_cast<int>(std::lround(std::sqrt(std::max(size, 1) / 4.0))));
    const int hitRows = std::max(1, r / 3);
    std::vector<Shot> lattice;
    for (unsigned char spin = 0; spin < 2; ++spin) {
        for (int j = 0; j < r; ++j)
            for (int i = 0; i < r; ++i) {
                _ShotVec v{};
                CreateShot(_ShotPos{cell(kLeftX, kWidth, i, r), cell(kBackY, kLength, j, r), spin}, &v);
                lattice.push_back(toShot(v));
            }
        for (const float weight : kTakeOutWeights)
            for (int j = 0; j < hitRows; ++j)
                for (int i = 0; i < r; ++i) {
                    _ShotVec v{};
                    // A trial stone that stops short leaves the plain draw: still a delivery.
                    CreateHitShot(_ShotPos{cell(kLeftX, kWidth, i, r), cell(kBackY, kLength, j, hitRows), spin},
                                  weight, &v);
                    lattice.push_back(toShot(v));
                }
    }
    static_assert(kWeightCount == 3, "the grid's size formula counts three weights");
    // Filtering comes before the reordering, so that the order is spread over the remaining shots.
    // The grid may thus be smaller than planned, which is why choose limits its count to
    // grid.size().
    std::erase_if(lattice, [](const Shot& s) { return !isPossibleShot(s); });

    // Finds the smallest power of two that covers the list: 2304 shots need 12 bits (4096).
    int bits = 0;
    while ((size_t{1} << bits) < lattice.size()) ++bits;
    std::vector<Shot> ordered;
    ordered.reserve(lattice.size());
    for (uint32_t k = 0; k < (uint32_t{1} << bits); ++k) {
        const uint32_t i = reverseBits(k, bits);
        // Reversed numbers beyond the list are skipped. Six shots use 3 bits and come out as 0, 4,
        // 2, 1, 5, 3.
        if (i < lattice.size()) ordered.push_back(lattice[i]);
    }
    return ordered;
}

double evaluate(const Position& after, int shot) {
    // Even stones belong to side 0 and odd ones to side 1, the same parity that indexes nearest
    // below.
    const int own = shot & 1;
    // scoreEnd with colour 0 first counts for the side throwing the even stones.
    const int score = (own == 0 ? 1 : -1) * scoreEnd(after, 0);
    const double contact = static_cast<double>(Sheet::kHouseContact);
    // A side with no stone in the house counts as lying at its edge, so an empty house gives a
    // lead of 0.
    double nearest[2] = {contact, contact};
    for (int i = 0; i < 16; ++i)
        if (touchesHouse(after.xy[i][0], after.xy[i][1]))
            nearest[i & 1] = std::min(nearest[i & 1], distanceFromTee(after.xy[i][0], after.xy[i][1]));
    // With the own nearest stone at a quarter of the contact distance and no rival in the house,
    // the lead is 0.75 and adds 0.075. It can never outweigh a point, since two leads differ by at
    // most 2, worth 0.2.
    const double lead = std::clamp((nearest[1 - own] - nearest[own]) / contact, -1.0, 1.0);
    return score + kTieBreakWeight * lead;
}

int stonesLeft(int shot, int end, int endCount) {
    // Rounds so that both sides count the stone about to be thrown: shots 0 and 1 give 8, shots 14
    // and 15 give 1. The result is never below 1, so replyBudgetUs can divide by it.
    const int inThisEnd = (17 - std::clamp(shot, 0, 15)) / 2;
    return inThisEnd + 8 * std::max(0, endCount - end - 1);
}

int64_t replyBudgetUs(int64_t timeLeftMs, int shot, int end, int endCount) {
    // Must be 0 and not negative, because planReply takes a negative budget to mean that there is
    // no clock.
    if (timeLeftMs <= 0) return 0;
    return static_cast<int64_t>(kTimeShare * static_cast<double>(timeLeftMs) * 1000.0 /
                                stonesLeft(shot, end, endCount));
}

Plan planReply(int64_t budgetUs, double usPerShot, int gridSize, const Settings& s) {
    const int keep = std::min(s.keep, gridSize);
    // Re-rating compares candidates with each other, so fewer than two leave nothing to do.
    const int rerate = keep >= 2 ? s.rerateShots : 0;
    const Plan full{gridSize, keep, rerate};
    if (budgetUs < 0 || usPerShot <= 0) return full;
    const double need = gridSize + static_cast<double>(keep) * rerate;
    const double afford = std::floor(static_cast<double>(budgetUs) / usPerShot);
    if (afford >= need) return full;
    if (afford < 1) return Plan{0, 0, 0};
    // With the defaults need is 2304 + 12 × 6 = 2376. If 1188 shots are affordable, f is 0.5 and
    // the plan is 1152 grid shots and 6 kept, again 1188 in all.
    const double f = afford / need;
    const int k = static_cast<int>(f * keep);
    // If only 100 of those 2376 are affordable, k comes out as 0 and all 100 go to the grid.
    if (k < 2 || rerate == 0) return Plan{static_cast<int>(std::min<double>(afford, gridSize)), 1, 0};
    const int grid = std::max(k, static_cast<int>(f * gridSize));
    return Plan{grid, k, rerate};
}

Shot drawToTee() {
    _ShotVec v{};
    CreateShot(_ShotPos{Sheet::kCentreX, Sheet::kTeeY, 0}, &v);
    return toShot(v);
}

Choice choose(const Position& p, int shot, const std::vector<Shot>& grid, const Plan& plan, const Settings& s,
              uint32_t stream, const Clock& clock, int64_t deadlineUs) {
    const int64_t start = clock.now();
    // A negative deadline is never late, so without a clock both loops run to their planned end.
    const auto late = [&] { return deadlineUs >= 0 && clock.now() > deadlineUs; };
    std::vector<Rated> rated;
    const int n = std::min(plan.grid, static_cast<int>(grid.size()));
    rated.reserve(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        // k > 0 lets the first candidate be thrown even when the deadline has already passed, so a
        // plan with any grid work yields a rated shot.
        if (k > 0 && k % kClockCheckEvery == 0 && late()) break;
        const StoneOutcome out = playStone(p, shot, grid[static_cast<size_t>(k)]);
        rated.push_back(Rated{evaluate(out.after, shot), k});
    }
    Choice c{drawToTee(), 0.0, static_cast<int>(rated.size()), static_cast<int>(rated.size()), 0};
    if (rated.empty()) {
        c.usedUs = clock.now() - start;
        return c;
    }
    int keep = std::min(plan.keep, static_cast<int>(rated.size()));
    // Sorts only the leaders; the order of the rest is unspecified and must not be relied on.
    std::partial_sort(rated.begin(), rated.begin() + keep, rated.end(), better);
    Rated best = rated.front();

    if (plan.rerateShots > 0 && keep >= 2) {
        if (deadlineUs >= 0) {
            // Re-rate only as many as the rest of the time allows at the pace so far.
            const int64_t now = clock.now();
            // Counts at least 1 µs, so the pace cannot be 0. If 1000 throws took 10000 µs and 300
            // µs remain, six throws per candidate cost 60 µs and 5 candidates fit.
            const double perShot = static_cast<double>(std::max<int64_t>(1, now - start)) / c.thrown;
            const double fits = static_cast<double>(deadlineUs - now) / (perShot * plan.rerateShots);
            keep = std::min(keep, static_cast<int>(std::max(0.0, fits)));
        }
        // When fewer than two fit, the best exact throw stands.
        if (keep >= 2) {
            // The same execution errors for every candidate: their means differ by the
            // shots alone.
            const DSFMT errors = errorStream(s.seed, static_cast<int>(stream), 0, shot);
            // Lies below any value evaluate can give, so the first mean replaces it and the index
            // -1 is never used.
            Rated top{-1e300, -1};
            for (int r = 0; r < keep; ++r) {
                // The first two candidates are re-rated whatever the clock says, so that there is
                // a comparison to choose by.
                if (r >= 2 && late()) break;
                const Shot& requested = grid[static_cast<size_t>(rated[static_cast<size_t>(r)].index)];
                // A fresh copy restarts the error sequence for each candidate; one shared
                // generator would give later candidates other errors.
                DSFMT g = errors;
                double sum = 0;
                for (int t = 0; t < plan.rerateShots; ++t) {
                    const StoneOutcome out = playStone(p, shot, executeShot(requested, s.noise, &g));
                    sum += evaluate(out.after, shot);
                }
                c.simulated += plan.rerateShots;
                // Ranks, not grid indices, break ties: the better exact throw wins.
                const Rated mean{sum / plan.rerateShots, r};
                if (better(mean, top)) top = mean;
            }
            // top.index is a rank within rated and is turned back into a grid index here, as the
            // lookup below expects.
            best = Rated{top.value, rated[static_cast<size_t>(top.index)].index};
        }
    }
    c.shot = grid[static_cast<size_t>(best.index)];
    c.value = best.value;
    c.usedUs = clock.now() - start;
    return c;
}

}  // namespace Pebbleton::Baselines::OnePly
