// The search's tuning numbers in one place. Each changes what the search plays, and with
// it the bench_search signature.
#pragma once
#include <cstdint>

namespace Pebbleton::Sorvek {

// Statistics. A quarter's older results fade by kQuarterDecay per new result; a node's
// total, fed once per result of any of its four quarters, by the fourth root of that.
inline constexpr double kQuarterDecay = 0.995;
inline constexpr double kTotalDecay = 0.9987476493904754;  // 0.995^(1/4)
// Share of a coarser position node's killer statistics a finer one starts from.
inline constexpr float kRefinedPrior = 0.33333334f;

// Root candidates. Until its decayed total reaches kRootUcbTotal a candidate scores
// kRootFirstRound less that total (plus a random 0..kRootJitter), so every one gets a
// first round, least tried first; then the mean of its best quarter plus
// exp(kRootExplore - kRootExploreFade * n) * sqrt(ln iterations), n that quarter's visits.
inline constexpr float kRootUcbTotal = 16.0f;
inline constexpr double kRootFirstRound = 65536.0;
inline constexpr uint32_t kRootJitter = 63;
inline constexpr double kRootExplore = 5.0;
inline constexpr double kRootExploreFade = 0.07;
inline constexpr double kRootNoScore = -99;  // below every candidate's score

// Quarters of a division node and killer children of a position node: one with at most
// kQuarterUcbVisits (kKillerUcbVisits) visits scores kUntried less kUntriedPerVisit per
// visit (plus a random 0..kUntriedJitter), so untried ones come first; the others score
// UCB1 with factor kQuarterExplore (kKillerExplore).
inline constexpr double kQuarterUcbVisits = 3.0;
inline constexpr double kQuarterExplore = 2.5;
inline constexpr float kKillerUcbVisits = 4.0f;
inline constexpr double kKillerExplore = 0.25;
inline constexpr double kUntried = 1000000.0;
inline constexpr double kUntriedPerVisit = 8192.0;
inline constexpr uint32_t kUntriedJitter = 1023;
inline constexpr double kQuarterNoScore = -9999;  // below every quarter's score

// Tree growth. A position node with a total above kRefineTotal and a key coarser than
// resolution kRefineLevel hands its iterations to the node one resolution finer; a
// quarter with more than kDivideVisits visits, of a region at level kDivideLevel or more,
// gets a division node of its own.
inline constexpr double kRefineTotal = 4.0;
inline constexpr int kRefineLevel = 4;
inline constexpr float kDivideVisits = 8.0f;
inline constexpr uint32_t kDivideLevel = 3;
inline constexpr int kRootTreeDepth = 3;  // killer plies allowed after the root shot

// Playout values. A root shot of colour 0 while ahead (or level with more than
// kClearSheetEnds ends left) loses kOppInHouse per opposing stone in the house,
// kOppInPlay per one in play and kOwnInPlay per own stone in play (its last stone instead
// gains kOwnInPlay per opposing stone in the house). A last-end position already decided
// is worth the end's extreme reward plus kDecidedPerStone per stone left to throw.
inline constexpr int kClearSheetEnds = 4;
inline constexpr double kOppInHouse = 0.13;
inline constexpr double kOppInPlay = 0.08;
inline constexpr double kOwnInPlay = 0.03;
inline constexpr double kDecidedPerStone = 0.004;

}  // namespace Pebbleton::Sorvek
