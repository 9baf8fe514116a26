// The search's tuning numbers in one place. Each changes what the search plays, and with
// it the bench_search signature.
//
// The tunable ones are rows of one table (PEBBLETON_SEARCH_PARAMS, a line each: type,
// field, name on the command line, default, range, meaning). SearchParams holds their
// values and travels with the search's options; the defaults are the player's own. The
// numbers below the table order candidates rather than weigh them (first-round and
// untried scores, jitter masks, floor scores) and stay constants.
#pragma once
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Pebbleton::Sorvek is the namespace of the search and of its board (search/ and the
// search board's files in board/): the name the search was first written under, kept
// rather than renamed through both folders. Read it as "the search".
namespace Pebbleton::Sorvek {

struct EvalNet;

// Final choice among the root candidates (the final_choice parameter).
enum FinalChoice : int {
    kChooseBestQuarterMean = 0,  // the highest mean of a candidate's best quarter
    kChooseMostVisited = 1,      // the highest decayed visit weight
    kChooseLowerBound = 2,       // best quarter's mean less final_lcb_width standard errors
};

// X(type, field, name, default, lowest, highest, meaning)
#define PEBBLETON_SEARCH_PARAMS(X)                                                                                    \
    X(double, quarterDecay, "quarter_decay", 0.995, 0.95, 0.9999, "factor by which a quarter's older results fade per new result") \
    X(float, refinedPrior, "refined_prior", 0.33333334f, 0.0, 1.0, "share of a coarser position node's killer statistics a finer one starts from") \
    X(float, rootUcbTotal, "root_first_round_total", 16.0f, 1.0, 256.0, "decayed total below which a root candidate still gets first-round visits") \
    X(double, rootExplore, "root_explore", 5.0, 0.0, 10.0, "log of the root's exploration factor before it fades") \
    X(double, rootExploreFade, "root_explore_fade", 0.07, 0.0, 1.0, "fade of the root's log exploration factor per visit of the best quarter") \
    X(double, quarterUcbVisits, "quarter_untried_visits", 3.0, 0.0, 64.0, "visits up to which a quarter counts as untried") \
    X(double, quarterExplore, "quarter_explore", 2.5, 0.0, 10.0, "UCB1 exploration factor of a division node's quarters") \
    X(float, killerUcbVisits, "killer_untried_visits", 4.0f, 0.0, 64.0, "visits up to which a killer child counts as untried") \
    X(double, killerExplore, "killer_explore", 0.25, 0.0, 4.0, "UCB1 exploration factor of a position node's killer children") \
    X(double, refineTotal, "refine_total", 4.0, 0.0, 1000.0, "visit total above which a position node hands iterations to a finer one") \
    X(int, refineLevel, "refine_level", 4, 0, 11, "finest key resolution a position node refines to") \
    X(float, divideVisits, "divide_visits", 8.0f, 0.0, 1000.0, "visits above which a quarter gets a division node of its own") \
    X(int, divideLevel, "divide_level", 3, 1, 15, "smallest region level whose quarters may be divided") \
    X(int, rootTreeDepth, "killer_plies", 3, 0, 8, "killer plies through position nodes after the root shot") \
    X(int, clearSheetEnds, "clear_sheet_ends", 4, 0, 15, "ends left above which a level side still keeps the sheet clear") \
    X(double, oppInHouse, "opp_in_house_penalty", 0.13, 0.0, 1.0, "value lost per opposing stone in the house by a side keeping the sheet clear") \
    X(double, oppInPlay, "opp_in_play_penalty", 0.08, 0.0, 1.0, "value lost per opposing stone in play by a side keeping the sheet clear") \
    X(double, ownInPlay, "own_in_play_penalty", 0.03, 0.0, 1.0, "value lost per own stone in play by a side keeping the sheet clear") \
    X(double, decidedPerStone, "decided_per_stone", 0.004, 0.0, 0.1, "bonus per stone left for a last-end position already decided") \
    X(int, reserveMs, "time_reserve_ms", 2000, 0, 60000, "clock kept back for the whole game") \
    X(int, reservePerStoneMs, "time_reserve_per_stone_ms", 200, 0, 5000, "clock kept back per stone still to throw") \
    X(int, lowClockDivisor, "time_low_clock_divisor", 2, 1, 16, "below the reserve, the even share of the clock is divided by this") \
    X(double, lastStoneWeight, "time_last_stone_weight", 1.0, 0.25, 8.0, "thinking-time weight of a side's last stone of an end") \
    X(double, hammerWeight, "time_hammer_weight", 1.0, 0.25, 8.0, "thinking-time weight of the stones of the side with the hammer") \
    X(double, earlyStop, "early_stop", 0.0, 0.0, 1.0, "stop once the most visited candidate leads by this share of the iterations left (0: never)") \
    X(int, finalChoice, "final_choice", 0, 0, 2, "final choice: 0 best quarter's mean, 1 most visited, 2 lower confidence bound") \
    X(double, finalLcbWidth, "final_lcb_width", 1.0, 0.0, 4.0, "standard errors the lower confidence bound lies below the mean") \
    X(int, deliveryShots, "delivery_shots", 0, 0, 1, "1: root candidates against a stone wholly short of the hog line (strong and thin hits through it); 0 off") \
    X(int, playoutClear, "playout_clear", 0, 0, 1, "1: the playouts' default policy first clears a stone wholly short of the hog line with a fast throw out by the side line; 0 off") \
    X(int, shortStoneKillers, "short_stone_killers", 0, 0, 1, "1: where a stone lies wholly short of the hog line, tree nodes also try parking a stone at the throw point and clearing it; 0 off") \
    X(int, extraEndDraw, "extra_end_draw", 0, 0, 1, "1: in an extra end (past the ends the game began with) a tie is a draw, worth 0.5 to each side, as the referee ends the game there; 0: worth what another extra end would be")

struct SearchParams {
#define PEBBLETON_PARAM_FIELD(type, field, name, def, lo, hi, meaning) type field = def;
    PEBBLETON_SEARCH_PARAMS(PEBBLETON_PARAM_FIELD)
#undef PEBBLETON_PARAM_FIELD
    // The learned evaluation (board/learned_eval.h), read-only while the search runs: where
    // the default policy would begin, a playout takes the network's value instead (null:
    // the playout plays on, the default). evalMix is the network's share of the value;
    // below 1 the playout also plays on and the two values are mixed.
    EvalNet const* evalNet = nullptr;
    double evalMix = 1.0;
};

inline const SearchParams kDefaultSearchParams{};

// Derived parameters, computed here and nowhere else, so that they cannot fall out of
// step with what they derive from. A node's total, fed once per result of any of its
// four quarters, fades by the fourth root of quarterDecay; the default's root is a
// constant, so that the search's hot path takes no root for it.
inline constexpr double kDefaultTotalDecay = 0.9987476493904754;  // 0.995^(1/4)
inline double totalDecay(SearchParams const& p) {
    return p.quarterDecay == kDefaultSearchParams.quarterDecay ? kDefaultTotalDecay : std::pow(p.quarterDecay, 0.25);
}

// One row of the table, for the command line, the logs and tools.
struct ParamInfo {
    const char* name;
    double defaultValue, lowest, highest;
    bool integer;
    const char* meaning;
};

// Every tunable parameter in table order.
std::vector<ParamInfo> const& paramTable();

// Sets the parameter called name to value: "" on success, else the one-line reason
// (unknown name, not a number, a fraction for a whole-number parameter, outside the
// range). params is untouched on failure.
std::string setParam(SearchParams* params, std::string_view name, std::string_view value);

// The parameter's value in params (name must be a table name).
double paramValue(SearchParams const& params, std::string_view name);

// The parameters whose value differs from the default, in table order.
struct ParamSetting {
    std::string name;
    double value;
};
std::vector<ParamSetting> changedParams(SearchParams const& params);

// The table as text (a line each: name, default, range, meaning) and as one JSON array.
std::string paramTableText();
std::string paramTableJson();

// Constants that order rather than weigh. Until its decayed total reaches
// root_first_round_total a root candidate scores kRootFirstRound less that total (plus a
// random 0..kRootJitter), so every one gets a first round, least tried first. A quarter
// or killer child still untried scores kUntried less kUntriedPerVisit per visit (plus a
// random 0..kUntriedJitter), so untried ones come first.
inline constexpr double kRootFirstRound = 65536.0;
inline constexpr uint32_t kRootJitter = 63;
inline constexpr double kRootNoScore = -99;  // below every candidate's score
inline constexpr double kUntried = 1000000.0;
inline constexpr double kUntriedPerVisit = 8192.0;
inline constexpr uint32_t kUntriedJitter = 1023;
inline constexpr double kQuarterNoScore = -9999;  // below every quarter's score
// The final choice's score of a candidate whose best quarter has no result, and where
// the choice starts: below every mean a candidate can have.
inline constexpr double kFinalNoScore = -99999;

}  // namespace Pebbleton::Sorvek
