// Stand-in for the statistics module, replaced at merge: normal approximations only.
#include "referee/stats.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>

namespace Pebbleton::Referee {
namespace {
constexpr double kInf = std::numeric_limits<double>::infinity();
// Inverse of scoreOf: a score of 0.75 gives -400 · log10(1/3), about +190.8. The ends are answered
// first because the formula would divide by zero at 0 and take the logarithm of 0 at 1; interval
// bounds pushed past 0 or 1 land there too.
double eloOf(double s) { return s <= 0 ? -kInf : s >= 1 ? kInf : -400.0 * std::log10(1.0 / s - 1.0); }
double scoreOf(double elo) { return 1.0 / (1.0 + std::pow(10.0, -elo / 400.0)); }
// Divides by the number of pairs, so p must hold at least one; both callers return earlier on an
// empty count. One pair in class 2 and one in class 4 give mean 0.75 and variance 0.0625.
void moments(const Pentanomial& p, double* mean, double* var) {
    const double n = static_cast<double>(p.pairs());
    double m = 0, v = 0;
    for (int i = 0; i < 5; ++i) m += p.n[i] * (i / 4.0) / n;
    for (int i = 0; i < 5; ++i) v += p.n[i] * (i / 4.0 - m) * (i / 4.0 - m) / n;
    *mean = m;
    *var = v;
}
}  // namespace

int64_t Pentanomial::pairs() const { return n[0] + n[1] + n[2] + n[3] + n[4]; }

void addPair(Pentanomial* p, double points) { p->n[std::lround(points * 2)] += 1; }

EloEstimate eloFromPentanomial(const Pentanomial& p) {
    if (p.pairs() == 0) return {0.5, 0, -kInf, kInf, 0.5};
    double m, v;
    moments(p, &m, &v);
    const double se = std::sqrt(v / static_cast<double>(p.pairs()));
    // Without spread there is nothing to divide by, so the side of 0.5 the mean lies on decides
    // alone.
    const double los = se > 0 ? 0.5 * std::erfc(-(m - 0.5) / se / std::sqrt(2.0)) : (m > 0.5 ? 1 : m < 0.5 ? 0 : 0.5);
    return {m, eloOf(m), eloOf(m - 1.96 * se), eloOf(m + 1.96 * se), los};
}

bool parseSprt(const std::string& text, SprtParams* out, std::string* error) {
    std::string t = text;
    for (char& c : t) if (c == ',') c = ' ';
    std::istringstream in(t);
    // Filled locally and copied to *out only after the last check, so a failed parse leaves the
    // caller's parameters as they were.
    SprtParams p;
    bool e0 = false, e1 = false;
    for (std::string w; in >> w;) {
        const size_t eq = w.find('=');
        if (eq == std::string::npos) { *error = "--sprt: expected key=value, got " + w; return false; }
        const std::string k = w.substr(0, eq);
        char* end = nullptr;
        const double v = std::strtod(w.c_str() + eq + 1, &end);
        if (*end != '\0') { *error = "--sprt: bad number in " + w; return false; }
        if (k == "elo0") { p.elo0 = v; e0 = true; }
        else if (k == "elo1") { p.elo1 = v; e1 = true; }
        else if (k == "alpha") p.alpha = v;
        else if (k == "beta") p.beta = v;
        else { *error = "--sprt: unknown key " + k; return false; }
    }
    if (!e0 || !e1 || p.elo1 <= p.elo0 || p.alpha <= 0 || p.alpha >= 1 || p.beta <= 0 || p.beta >= 1) {
        *error = "--sprt needs elo0=E0 elo1=E1 with E0 < E1 (alpha, beta in (0, 1))";
        return false;
    }
    *out = p;
    return true;
}

SprtState sprt(const Pentanomial& p, const SprtParams& q) {
    SprtState s{0, std::log(q.beta / (1 - q.alpha)), std::log((1 - q.beta) / q.alpha), SprtVerdict::Continue};
    if (p.pairs() < 2) return s;
    double m, v;
    moments(p, &m, &v);
    // Pairs that all ended alike have variance 0; the floor keeps the division below finite.
    if (v <= 0) v = 1e-3;
    const double s0 = scoreOf(q.elo0), s1 = scoreOf(q.elo1);
    // Positive when the mean lies above the midpoint of s0 and s1. With elo0=0, elo1=5, 100 pairs,
    // mean 0.75 and variance 0.0625 it is about 2.84, short of the upper bound ln(0.95/0.05),
    // about 2.94, so the test continues.
    s.llr = static_cast<double>(p.pairs()) * (s1 - s0) * (2 * m - s0 - s1) / (2 * v);
    s.verdict = s.llr >= s.upper ? SprtVerdict::AcceptH1 : s.llr <= s.lower ? SprtVerdict::AcceptH0 : SprtVerdict::Continue;
    return s;
}

std::string formatStats(const EloEstimate& e, const SprtState* s, const SprtParams* q) {
    char buf[200];
    const double half = (e.hi - e.lo) / 2;
    int n = std::snprintf(buf, sizeof buf, "Elo %+.1f +/- %.1f (95%%), LOS %.1f%%", e.elo, half, e.los * 100);
    // n is the length already written, so the LLR part starts on the terminator.
    if (s && q) std::snprintf(buf + n, sizeof buf - n, ", LLR %.2f [%.2f, %.2f]", s->llr, s->lower, s->upper);
    return buf;
}
}  // namespace Pebbleton::Referee
