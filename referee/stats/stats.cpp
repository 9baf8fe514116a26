// Pentanomial statistics and the sequential test; the formulas are written out in stats.h.
#include "referee/stats/stats.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace Pebbleton::Referee {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kZ95 = 1.959963984540054;  // two-sided 95% quantile of the standard normal
constexpr double kUndefined = std::numeric_limits<double>::quiet_NaN();
constexpr double kEmptyClass = 1e-3;        // pairs counted for an empty class in the SPRT
constexpr double kMaxElo = 1000;            // hypotheses beyond this leave no room in a double
constexpr double kMaxEstimate = 800;        // the corrected estimate is sought within +-800 Elo
constexpr double kEstimateTolerance = 0.05; // Elo

const char* const kSprtKeys[5] = {"elo0", "elo1", "alpha", "beta", "minpairs"};

double pairScore(int i) { return i / 4.0; }

double eloOfScore(double s) {
    if (s <= 0) return -kInf;
    if (s >= 1) return kInf;
    return -400.0 * std::log10(1.0 / s - 1.0);
}

double scoreOfElo(double e) { return 1.0 / (1.0 + std::pow(10.0, -e / 400.0)); }

// Mean and variance of the pair score x_i = i/4 under class weights w (any scale).
void meanAndVariance(const double w[5], double* mean, double* var) {
    double total = 0, mu = 0;
    for (int i = 0; i < 5; ++i) total += w[i];
    for (int i = 0; i < 5; ++i) mu += w[i] / total * pairScore(i);
    double v = 0;
    for (int i = 0; i < 5; ++i) {
        const double d = pairScore(i) - mu;
        v += w[i] / total * d * d;
    }
    *mean = mu;
    *var = v;
}

bool parseNumber(const std::string& text, double* out) {
    if (text.empty()) return false;
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(begin, &end);
    if (end != begin + text.size() || errno == ERANGE || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

std::string formatElo(double e) {
    if (std::isnan(e)) return "n/a";
    if (std::isinf(e)) return e > 0 ? "+inf" : "-inf";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%+.1f", e);
    // Round-offs of tiny negatives print "-0.0"; an even match reads "+0.0".
    return std::string(buf) == "-0.0" ? "+0.0" : buf;
}

}  // namespace

int64_t Pentanomial::pairs() const { return n[0] + n[1] + n[2] + n[3] + n[4]; }

void addPair(Pentanomial* p, double pointsOfPlayer1) {
    const double halves = pointsOfPlayer1 * 2.0;
    const int i = halves >= 0 && halves <= 4 ? static_cast<int>(halves) : -1;
    if (i < 0 || halves != i)
        throw std::invalid_argument("a pair gives 0, 0.5, 1, 1.5 or 2 points, not " + std::to_string(pointsOfPlayer1));
    ++p->n[i];
}

EloEstimate eloFromPentanomial(const Pentanomial& p) {
    const int64_t pairs = p.pairs();
    if (pairs == 0) return {0.5, 0.0, kUndefined, kUndefined, kUndefined};
    const double n = static_cast<double>(pairs);
    double w[5], mu, var;
    for (int i = 0; i < 5; ++i) w[i] = static_cast<double>(p.n[i]);
    meanAndVariance(w, &mu, &var);
    EloEstimate e{mu, eloOfScore(mu), kUndefined, kUndefined, kUndefined};
    // Every pair alike gives var = 0 exactly (each term is n_i/n · 0 or has n_i = 0):
    // no spread, so neither an interval nor a LOS.
    if (var > 0) {
        const double se = std::sqrt(var / n);
        e.lo = eloOfScore(mu - kZ95 * se);
        e.hi = eloOfScore(mu + kZ95 * se);
        e.los = 0.5 * std::erfc(-(mu - 0.5) / (se * std::sqrt(2.0)));
    }
    return e;
}

bool isSprtSetting(const std::string& word) {
    const size_t eq = word.find('=');
    if (eq == std::string::npos) return false;
    for (const char* key : kSprtKeys)
        if (word.compare(0, eq, key) == 0) return true;
    return false;
}

bool parseSprt(const std::string& text, SprtParams* out, std::string* error) {
    SprtParams p;
    bool seen[5] = {};
    double minPairs = static_cast<double>(p.minPairs);
    double* const fields[5] = {&p.elo0, &p.elo1, &p.alpha, &p.beta, &minPairs};
    size_t pos = 0;
    while (true) {
        pos = text.find_first_not_of(" \t,", pos);
        if (pos == std::string::npos) break;
        const size_t end = text.find_first_of(" \t,", pos);
        const std::string item = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        pos = end;
        const size_t eq = item.find('=');
        if (eq == std::string::npos) {
            *error = "--sprt: '" + item + "' is not key=value (keys: elo0, elo1, alpha, beta, minpairs)";
            return false;
        }
        const std::string key = item.substr(0, eq), value = item.substr(eq + 1);
        int k = 0;
        while (k < 5 && key != kSprtKeys[k]) ++k;
        if (k == 5) {
            *error = "--sprt: unknown key '" + key + "' (keys: elo0, elo1, alpha, beta, minpairs)";
            return false;
        }
        if (seen[k]) {
            *error = "--sprt: " + key + " given twice";
            return false;
        }
        if (!parseNumber(value, fields[k])) {
            *error = "--sprt: " + key + " needs a number, not '" + value + "'";
            return false;
        }
        seen[k] = true;
        if (pos == std::string::npos) break;
    }
    if (!seen[0] || !seen[1]) {
        *error = "--sprt needs elo0=E0 and elo1=E1";
        return false;
    }
    if (std::fabs(p.elo0) > kMaxElo || std::fabs(p.elo1) > kMaxElo) {
        *error = "--sprt: elo0 and elo1 lie within -1000..1000";
        return false;
    }
    if (!(p.elo0 < p.elo1)) {
        *error = "--sprt: elo0 must be below elo1";
        return false;
    }
    if (!(p.alpha > 0 && p.beta > 0 && p.alpha + p.beta < 1)) {
        *error = "--sprt: alpha and beta are above 0 and their sum below 1";
        return false;
    }
    if (!(minPairs >= 1 && minPairs <= 1e9 && minPairs == std::floor(minPairs))) {
        *error = "--sprt: minpairs is a whole number from 1";
        return false;
    }
    p.minPairs = static_cast<int64_t>(minPairs);
    *out = p;
    return true;
}

void likeliestWithMean(const double w[5], double s, double p[5]) {
    double total = 0;
    for (int i = 0; i < 5; ++i) total += w[i];
    double freq[5], a[5];
    for (int i = 0; i < 5; ++i) {
        freq[i] = w[i] / total;
        a[i] = pairScore(i) - s;
    }
    // g(λ) = Σ freq_i a_i / (1 + λ a_i) falls strictly on (−1/(1 − s), 1/s), from +∞ to −∞.
    // Newton steps from λ = 0 inside a bracket that every evaluation narrows; a step that
    // would leave the bracket bisects it instead, so the root is always found, in a few
    // steps where bisection alone took about sixty (the simulations call this millions of times).
    double lo = -1.0 / (1.0 - s), hi = 1.0 / s, lambda = 0;
    for (int step = 0; step < 200; ++step) {
        double g = 0, slope = 0;
        for (int i = 0; i < 5; ++i) {
            const double d = 1.0 / (1.0 + lambda * a[i]);
            g += freq[i] * a[i] * d;
            slope -= freq[i] * a[i] * a[i] * d * d;
        }
        if (g == 0) break;
        (g > 0 ? lo : hi) = lambda;
        const double mid = 0.5 * (lo + hi);
        if (mid <= lo || mid >= hi) break;  // the bracket is as narrow as doubles allow
        double next = slope < 0 ? lambda - g / slope : mid;
        if (!(next > lo && next < hi)) next = mid;
        if (next == lambda) break;
        lambda = next;
    }
    for (int i = 0; i < 5; ++i) p[i] = freq[i] / (1.0 + lambda * a[i]);
}

SprtState sprt(const Pentanomial& p, const SprtParams& params) {
    SprtState st{0.0, std::log(params.beta / (1.0 - params.alpha)), std::log((1.0 - params.beta) / params.alpha),
                 SprtVerdict::Continue};
    if (p.pairs() == 0) return st;
    double w[5];
    for (int i = 0; i < 5; ++i) w[i] = p.n[i] > 0 ? static_cast<double>(p.n[i]) : kEmptyClass;
    double p0[5], p1[5];
    likeliestWithMean(w, scoreOfElo(params.elo0), p0);
    likeliestWithMean(w, scoreOfElo(params.elo1), p1);
    for (int i = 0; i < 5; ++i) st.llr += w[i] * std::log(p1[i] / p0[i]);
    if (p.pairs() < params.minPairs)
        st.verdict = SprtVerdict::Continue;
    else if (st.llr >= st.upper)
        st.verdict = SprtVerdict::AcceptH1;
    else if (st.llr <= st.lower)
        st.verdict = SprtVerdict::AcceptH0;
    return st;
}

uint64_t splitMix64(uint64_t* state) {
    uint64_t z = (*state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

Pentanomial simulateSprt(const double pdf[5], const SprtParams& params, int64_t maxPairs, uint64_t* rng) {
    double cdf[5], total = 0;
    for (int i = 0; i < 5; ++i) total += pdf[i];
    double acc = 0;
    for (int i = 0; i < 5; ++i) cdf[i] = acc += pdf[i] / total;
    Pentanomial p;
    while (p.pairs() < maxPairs) {
        // 53 random bits, a uniform in [0, 1); the class by inversion.
        const double u = static_cast<double>(splitMix64(rng) >> 11) * 0x1.0p-53;
        int i = 0;
        while (i < 4 && u >= cdf[i]) ++i;
        ++p.n[i];
        if (sprt(p, params).verdict != SprtVerdict::Continue) break;
    }
    return p;
}

namespace {

// Whether the score of pairs a lies above (2), at (1) or below (0) that of pairs b, exactly:
// Σ i n_i / (4 N) compared as integers.
int compareScore(const Pentanomial& a, const Pentanomial& b) {
    int64_t qa = 0, qb = 0;
    for (int i = 0; i < 5; ++i) {
        qa += i * a.n[i];
        qb += i * b.n[i];
    }
    const int64_t left = qa * b.pairs(), right = qb * a.pairs();
    return left > right ? 2 : left == right ? 1 : 0;
}

}  // namespace

double medianUnbiasedElo(const Pentanomial& observed, const SprtParams& params, int64_t maxPairs, int runs,
                         uint64_t seed) {
    const int64_t pairs = observed.pairs();
    if (pairs == 0 || runs < 1) return kUndefined;
    maxPairs = std::max(maxPairs, pairs);
    double w[5];
    for (int i = 0; i < 5; ++i) w[i] = observed.n[i] > 0 ? static_cast<double>(observed.n[i]) : kEmptyClass;
    // Twice the share of runs at true Elo e whose score at the stop lies above the observed
    // one, ties counted half. Every e draws the same random numbers (run r from seed + r):
    // the share then moves with e far more smoothly than with fresh draws.
    auto above = [&](double e) {
        double pdf[5];
        likeliestWithMean(w, scoreOfElo(e), pdf);
        int64_t count = 0;
        for (int r = 0; r < runs; ++r) {
            uint64_t rng = seed + static_cast<uint64_t>(r) * 0x632be59bd9b4e019ULL;
            count += compareScore(simulateSprt(pdf, params, maxPairs, &rng), observed);
        }
        return static_cast<double>(count) / (2.0 * runs);
    };
    double lo = -kMaxEstimate, hi = kMaxEstimate;
    if (above(lo) >= 0.5) return -kInf;
    if (above(hi) <= 0.5) return kInf;
    while (hi - lo > kEstimateTolerance) {
        const double mid = 0.5 * (lo + hi);
        (above(mid) < 0.5 ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

std::string verdictText(SprtVerdict v) {
    switch (v) {
        case SprtVerdict::AcceptH0: return "H0 accepted";
        case SprtVerdict::AcceptH1: return "H1 accepted";
        case SprtVerdict::Continue: break;
    }
    return "continue";
}

std::string formatStats(const EloEstimate& e, const SprtState* sprtOrNull, const SprtParams* params) {
    char buf[160];
    std::string out = "Elo " + formatElo(e.elo) + " +/- ";
    if (std::isnan(e.lo) || std::isnan(e.hi)) {
        out += "n/a";
    } else if (std::isinf(e.lo) || std::isinf(e.hi)) {
        out += "inf";
    } else {
        std::snprintf(buf, sizeof buf, "%.1f", 0.5 * (e.hi - e.lo));
        out += buf;
    }
    if (std::isnan(e.los)) {
        out += " (95%), LOS n/a";
    } else {
        std::snprintf(buf, sizeof buf, " (95%%), LOS %.1f%%", 100.0 * e.los);
        out += buf;
    }
    if (sprtOrNull) {
        std::snprintf(buf, sizeof buf, ", LLR %.2f [%.2f, %.2f]", sprtOrNull->llr, sprtOrNull->lower,
                      sprtOrNull->upper);
        out += buf;
        if (params) {
            std::snprintf(buf, sizeof buf, " (elo0=%g, elo1=%g)", params->elo0, params->elo1);
            out += buf;
        }
    }
    return out;
}

}  // namespace Pebbleton::Referee
