#include "baselines/twoply.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "physics/shot.h"
#include "rules/game.h"
#include "rules/rules.h"
#include "sheet/geometry.h"

namespace Pebbleton::Baselines::TwoPly {
namespace {

// Hit weights (HitWeightY: where the thrown stone would stop if it struck nothing).
constexpr float kTakeOutPowers[] = {11.0f, 13.0f};  // through the back of the house, firm
constexpr float kTapPower = 9.0f;                   // stops at the back of the house: moves a stone back
constexpr float kRaisePower = 8.0f;                 // stops just behind the tee: pushes a guard into the house
// A freeze rests this far in front of the stone it freezes to (centre to centre: two radii and a gap).
constexpr float kFreezeGap = 2 * Sheet::kStoneRadius + 0.01f;
constexpr float kGuardDistance = 2.5f;  // a guard this far in front of the stone it guards
constexpr float kCentreGuardY[] = {Sheet::kTeeY + Sheet::kHouseRadius + 1.5f, Sheet::kTeeY + Sheet::kHouseRadius + 3.0f};
// Open spots: the tee and points on two rings around it.
struct Ring {
    float radius;
    int spots;
};
constexpr Ring kRings[] = {{0.6f, 6}, {1.2f, 8}};
constexpr float kOpenDistance = 2 * Sheet::kStoneRadius;  // a spot is open when no stone lies nearer

// Plans shrink by halving down to these.
constexpr int kMinReplyGrid = 64;
constexpr int kMinGrid = 256;

Shot drawTo(float x, float y, int spin) {
    _ShotVec v{};
    CreateShot(_ShotPos{x, y, static_cast<unsigned char>(spin)}, &v);
    return Shot{v.x, v.y, spin};
}

Shot hitThrough(float x, float y, float power, int spin) {
    _ShotVec v{};
    // A trial stone that stops short leaves the plain draw: still a delivery.
    CreateHitShot(_ShotPos{x, y, static_cast<unsigned char>(spin)}, power, &v);
    return Shot{v.x, v.y, spin};
}

bool spotIsOpen(const Position& p, float x, float y) {
    for (int i = 0; i < 16; ++i)
        if (inPlay(p, i) && std::hypot(p.xy[i][0] - x, p.xy[i][1] - y) < kOpenDistance) return false;
    return true;
}

struct Rated {
    double value;
    int index;  // candidate index: the tie-break, so that the choice does not depend on sorting
};

bool better(const Rated& a, const Rated& b) { return a.value != b.value ? a.value > b.value : a.index < b.index; }

void sortBest(std::vector<Rated>* v) { std::sort(v->begin(), v->end(), better); }

}  // namespace

std::vector<Shot> targetedShots(const Position& p, int shot, int* trialThrows) {
    const int own = shot & 1;
    std::vector<Shot> out;
    int trials = 0;
    const auto both = [&](auto make) {
        for (int spin = 0; spin < 2; ++spin) out.push_back(make(spin));
    };

    both([&](int spin) { return drawTo(Sheet::kCentreX, Sheet::kTeeY, spin); });
    for (const Ring& ring : kRings)
        for (int k = 0; k < ring.spots; ++k) {
            const double angle = 2 * std::numbers::pi * k / ring.spots;
            const float x = Sheet::kCentreX + ring.radius * static_cast<float>(std::cos(angle));
            const float y = Sheet::kTeeY + ring.radius * static_cast<float>(std::sin(angle));
            if (spotIsOpen(p, x, y)) both([&](int spin) { return drawTo(x, y, spin); });
        }
    for (const float y : kCentreGuardY) both([&](int spin) { return drawTo(Sheet::kCentreX, y, spin); });

    int nearestOwn = -1;
    for (int i = 0; i < shot; ++i) {
        if (!inPlay(p, i)) continue;
        const float x = p.xy[i][0], y = p.xy[i][1];
        if ((i & 1) != own) {
            for (const float power : kTakeOutPowers) {
                both([&](int spin) { return hitThrough(x, y, power, spin); });
                trials += 2;
            }
            both([&](int spin) { return hitThrough(x, y, kTapPower, spin); });
            trials += 2;
            if (touchesHouse(x, y)) both([&](int spin) { return drawTo(x, y + kFreezeGap, spin); });
        } else if (isGuard(x, y)) {
            both([&](int spin) { return hitThrough(x, y, kRaisePower, spin); });
            trials += 2;
        } else if (touchesHouse(x, y) &&
                   (nearestOwn < 0 || distanceFromTee(x, y) < distanceFromTee(p.xy[nearestOwn][0], p.xy[nearestOwn][1]))) {
            nearestOwn = i;
        }
    }
    if (nearestOwn >= 0) {
        const float x = p.xy[nearestOwn][0];
        const float y = std::min(p.xy[nearestOwn][1] + kGuardDistance, Sheet::kHogY - 0.5f);
        both([&](int spin) { return drawTo(x, y, spin); });
    }
    std::erase_if(out, [](const Shot& s) { return !isPossibleShot(s); });
    if (trialThrows) *trialThrows = trials;
    return out;
}

double planCost(const Plan& plan, int targets) {
    const double firstPly = targets + plan.grid + static_cast<double>(plan.keep) * plan.rerateShots;
    // Each extending throw: the throw, the reply's targets and grid, and the chosen reply again.
    const double secondPly = static_cast<double>(plan.extend) * plan.extendShots * (targets + plan.replyGrid + 2);
    return firstPly + secondPly;
}

Plan planReply(int64_t budgetUs, double usPerShot, int targets, const Settings& s) {
    Plan p{s.grid, s.keep, s.rerateShots, s.extend, s.extendShots, s.replyGrid};
    if (budgetUs < 0 || usPerShot <= 0) return p;
    const double afford = std::floor(static_cast<double>(budgetUs) / usPerShot);
    const auto fits = [&] { return planCost(p, targets) <= afford; };
    while (!fits() && p.replyGrid > kMinReplyGrid) p.replyGrid /= 2;
    while (!fits() && p.grid > kMinGrid) p.grid /= 2;
    while (!fits() && p.extend > 1) --p.extend;
    while (!fits() && p.extendShots > 1) --p.extendShots;
    if (fits()) return p;
    // No second ply fits: the one-ply player's plan for what is left after the targets.
    const OnePly::Plan one = OnePly::planReply(
        std::max<int64_t>(0, budgetUs - static_cast<int64_t>(targets * usPerShot)), usPerShot, p.grid,
        OnePly::Settings{s.keep, s.rerateShots, s.noise, s.seed});
    return Plan{one.grid, one.keep, one.rerateShots, 0, 0, 0};
}

Choice choose(const Position& p, int shot, const std::vector<Shot>& targets, const std::vector<Shot>& grid,
              const std::vector<Shot>& replyGrid, const Plan& plan, const Settings& s, uint32_t stream,
              const OnePly::Clock& clock, int64_t deadlineUs) {
    const int64_t start = clock.now();
    const auto late = [&] { return deadlineUs >= 0 && clock.now() > deadlineUs; };
    Choice c{OnePly::drawToTee(), 0.0, 0, 0, 0, 0, 0};

    // First ply: every candidate thrown once, exactly.
    std::vector<Shot> candidates = targets;
    candidates.insert(candidates.end(), grid.begin(), grid.begin() + std::min<size_t>(grid.size(), plan.grid));
    std::vector<Rated> exact;
    for (int k = 0; k < static_cast<int>(candidates.size()); ++k) {
        if (k > 0 && k % OnePly::kClockCheckEvery == 0 && late()) break;
        const StoneOutcome out = playStone(p, shot, candidates[static_cast<size_t>(k)]);
        exact.push_back(Rated{OnePly::evaluate(out.after, shot), k});
    }
    c.candidates = c.simulated = static_cast<int>(exact.size());
    if (exact.empty()) {
        c.usedUs = clock.now() - start;
        return c;
    }
    sortBest(&exact);
    Rated best = exact.front();
    c.stage = 1;

    // Second stage: the best re-rated over throws with the execution error, the same
    // errors for every candidate, so that their means differ by the shots alone.
    std::vector<Rated> rerated;
    const int keep = std::min<int>(plan.keep, static_cast<int>(exact.size()));
    if (plan.rerateShots > 0 && keep >= 2) {
        const DSFMT errors = errorStream(s.seed, static_cast<int>(stream), 0, shot);
        for (int r = 0; r < keep; ++r) {
            if (r >= 2 && late()) break;
            const Shot& requested = candidates[static_cast<size_t>(exact[static_cast<size_t>(r)].index)];
            DSFMT g = errors;
            double sum = 0;
            for (int t = 0; t < plan.rerateShots; ++t)
                sum += OnePly::evaluate(playStone(p, shot, executeShot(requested, s.noise, &g)).after, shot);
            c.simulated += plan.rerateShots;
            rerated.push_back(Rated{sum / plan.rerateShots, exact[static_cast<size_t>(r)].index});
        }
        // Ties go to the better exact throw: the re-rated list is in that order.
        std::stable_sort(rerated.begin(), rerated.end(),
                         [](const Rated& a, const Rated& b) { return a.value > b.value; });
        best = rerated.front();
        c.stage = 2;
    }

    // Third stage: the best re-rated (without re-rating, the best exact) extended by the
    // opponent's best one-ply reply after each of a few throws with the error, the reply
    // thrown with the error too. The last stone of an end has no reply.
    const std::vector<Rated>& ranked = rerated.empty() ? exact : rerated;
    const int extend = std::min<int>(plan.extend, static_cast<int>(ranked.size()));
    if (shot < 15 && extend > 0 && plan.extendShots > 0 && !late()) {
        const DSFMT errors = errorStream(s.seed, static_cast<int>(stream), 1, shot);
        const OnePly::Settings replySettings{1, 0, 0.0, s.seed};
        std::vector<Rated> extended;
        for (int e = 0; e < extend; ++e) {
            if (e >= 1 && late()) break;
            const Shot& requested = candidates[static_cast<size_t>(ranked[static_cast<size_t>(e)].index)];
            DSFMT g = errors;
            double sum = 0;
            for (int t = 0; t < plan.extendShots; ++t) {
                const Position after = playStone(p, shot, executeShot(requested, s.noise, &g)).after;
                int trials = 0;
                std::vector<Shot> replies = targetedShots(after, shot + 1, &trials);
                replies.insert(replies.end(), replyGrid.begin(),
                               replyGrid.begin() + std::min<size_t>(replyGrid.size(), plan.replyGrid));
                const OnePly::Choice reply =
                    OnePly::choose(after, shot + 1, replies, OnePly::Plan{static_cast<int>(replies.size()), 1, 0},
                                   replySettings, 0, OnePly::Clock{}, -1);
                // The reply is chosen on exact throws and thrown, as the game throws it, with
                // the error: a razor-thin reply counts for what it is worth.
                const Shot thrown = executeShot(reply.shot, s.noise, &g);
                sum += OnePly::evaluate(playStone(after, shot + 1, thrown).after, shot);
                c.simulated += 2 + trials + reply.simulated;
            }
            extended.push_back(Rated{sum / plan.extendShots, ranked[static_cast<size_t>(e)].index});
        }
        std::stable_sort(extended.begin(), extended.end(),
                         [](const Rated& a, const Rated& b) { return a.value > b.value; });
        best = extended.front();
        c.extended = static_cast<int>(extended.size());
        c.stage = 3;
    }

    c.shot = candidates[static_cast<size_t>(best.index)];
    c.value = best.value;
    c.usedUs = clock.now() - start;
    return c;
}

}  // namespace Pebbleton::Baselines::TwoPly
