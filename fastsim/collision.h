// Stone records, table stepping, closed-form collisions and the event loop of one
// collision episode of the fast simulator, with the hand-over to the rigid-body board
// for pile-ups. Search frame throughout; no allocation, all state on the caller's stack.
#pragma once
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "fastsim/convert.h"
#include "fastsim/tables.h"
#include "fastsim/types.h"
#include "physics/b2board.h"

namespace Pebbleton::FastSimulator {

inline constexpr double kContactDistance = 0.28999999165534973;  // two stone radii
inline constexpr double kContactTest2 = 0.08444835515008933;     // (0.29 + 0.0006)^2
inline constexpr double kContactGap = 6e-4;
inline constexpr double kCurveFactor = 1.998888837344528;  // 2 cos(0.03334): chord vs. arc
inline constexpr double kDecel = 12.00921630859375;
inline constexpr double kInvDecel = 0.08326938030788934;
inline constexpr double kCollisionFriction = 0.159;
inline constexpr double kSpinRadius = 0.14499999582767487;
inline constexpr double kSpinFactor = 13.793103845167682;  // 1 / 0.0725
inline constexpr double kReachTolerance = 1e-05;
inline constexpr double kNoCandidate = 9999;
inline constexpr double kSoloMargin = 36.25499950349331;  // throw distance less one radius
inline constexpr double kPlaySide = 2.230000004172325;
inline constexpr double kPlayBack = 1.975000038743019;
inline constexpr double kPlayFront = -36.54499949514866;
inline constexpr int kPassLimit = 101;
inline constexpr int32_t kProtected = 8;  // stone flag: must not be knocked out of play
inline constexpr double kRigidBodyStep = 0.01;

// Strict play-area test; written so that a NaN position counts as out of play.
inline bool inPlay(double x, double y) {
    return x < kPlaySide && x > -kPlaySide && y < kPlayBack && y > kPlayFront;
}

// Cosine and sine of the last angle a stone's path was turned by, keyed on that exact
// angle. Along one lone path the angle (dir plus the record's phi) nearly always comes out
// bit for bit the same from one step to the next, so most steps skip the sine and cosine;
// any other angle, including the first, simply computes them, so results never depend on
// the cache.
struct TurnCache {
    double alpha = std::numeric_limits<double>::quiet_NaN();  // never equal to an angle
    double c = 0, s = 0;
};

// A stone at one moment. w > 0 follows the tables as tabulated, w <= 0 their mirror.
struct FMoment {
    double x, y;
    double dir;  // bearing of the velocity
    double clock;
    double v;
    double w;
    TurnCache turn{};
};

// A stone of an episode board: the FMoment fields first, in the same order, so that
// both run through the same stepping and collision templates.
struct FSMovingStone {
    double x, y, dir, clock, v, w;
    uint32_t hitRest;  // resting slots this stone may still reach
    uint32_t hitMove;  // moving slots this stone may still meet
    double range;      // FVtoFR(v) at the start of the current pass
    double stopTime;   // time left until it stops
    int32_t flags;     // bit 0 colour, bit 3 protected
    TurnCache turn{};
};

// The board of one collision episode: slot 0 the thrown stone, slot 1 the first stone it
// struck, slots 2 on the rest. About 2.2 KB; it lives on the stack of one shot.
struct FSBoard {
    FSMovingStone stone[16];
    uint32_t moving;
    int32_t nMoving;
    uint32_t resting;
    int32_t nResting;
    // Slots still exactly where the search board had them, with the board's polar form,
    // so that the write-back need not recompute it (most stones of a crowded house never
    // move).
    uint32_t unmoved;
    fPosXYRT<double> origin[16];

    // Fills the episode board after the thrown stone a struck board stone number hit
    // (8 * colour + index), b being that stone after the contact.
    template <class B, class M>
    void setAfterFirstColl(B const& board, int hit, M const& a, M const& b);
};

// Mirror sign of a stone's path: the tables describe w > 0.
template <class S>
inline double pathSign(S const& s) {
    return s.w > 0 ? 1.0 : -1.0;
}

// rotateToAdd on the stone's own position, with the cosine and sine of alpha taken from
// the stone's turn cache when alpha is the angle it last turned by.
inline TurnCache const& turnBy(TurnCache& tc, double alpha) {
    if (!(alpha == tc.alpha)) {
        tc.alpha = alpha;
        tc.c = std::cos(alpha);
        tc.s = std::sin(alpha);
    }
    return tc;
}

template <class S>
inline void turnStone(double dx, double dy, double alpha, S* s) {
    TurnCache const& tc = turnBy(s->turn, alpha);
    s->x += dx * tc.c + dy * tc.s;
    s->y += -dx * tc.s + dy * tc.c;
}

// Moves a stone along its path from its current record k to rest.
template <class S>
inline void stepToStop(unsigned k, S* s) {
    if (k > kALLSize - 1) k = kALLSize - 1;
    const double* r = V_ALLTable[k];
    const double m = pathSign(*s);
    turnStone(m * r[0], r[1], s->dir + m * r[2], s);
    s->clock += r[3];
    s->v = 0;
}

// Moves a stone along its path from record k1 to record k2 (k2 < k1: forwards in time).
template <class S>
inline void step(unsigned k1, unsigned k2, S* s) {
    if (k1 > kALLSize - 1) k1 = kALLSize - 1;
    if (k2 > kALLSize - 1) k2 = kALLSize - 1;
    const double* r1 = V_ALLTable[k1];
    const double* r2 = V_ALLTable[k2];
    const double m = pathSign(*s);
    const double dT = r1[3] - r2[3];
    turnStone(m * (r1[0] - r2[0]), r1[1] - r2[1], s->dir + m * r1[2], s);
    s->dir += m * (r1[2] - r2[2]);
    s->clock += dT;
    s->v -= dT * kDecel;
}

// Touches the cache line of the V_ALLTable record k ahead of its use: a stone's next
// record lies anywhere in the 8 MB table, and waiting for it is most of a step's cost.
inline void prefetchRecord(unsigned k) {
    if (k > kALLSize - 1) k = kALLSize - 1;
    __builtin_prefetch(V_ALLTable[k]);
}

// X and Y of record k read from the sketch V_ALLCoarse: close enough (well under a
// micrometre) to tell which record a later step will need.
inline void sketchXY(unsigned k, double* X, double* Y) {
    if (k > kALLSize - 1) k = kALLSize - 1;
    const unsigned j = k / kALLCoarseStep;
    const double d = static_cast<double>(k - j * kALLCoarseStep) / kALLCoarseStep;
    *X = V_ALLCoarse[j][0] + d * (V_ALLCoarse[j + 1][0] - V_ALLCoarse[j][0]);
    *Y = V_ALLCoarse[j][1] + d * (V_ALLCoarse[j + 1][1] - V_ALLCoarse[j][1]);
}

// Where step(k1, k2, s) will take stone s, guessed from the sketch, so that work that
// depends on the new position can be started before record k2 arrives. Leaves the
// turn cache holding the step's angle, which the step itself then reuses.
template <class S>
inline void guessStep(unsigned k1, unsigned k2, S* s, double* x, double* y) {
    if (k1 > kALLSize - 1) k1 = kALLSize - 1;
    const double* r1 = V_ALLTable[k1];
    double X2, Y2;
    sketchXY(k2, &X2, &Y2);
    const double m = pathSign(*s);
    TurnCache const& tc = turnBy(s->turn, s->dir + m * r1[2]);
    const double dx = m * (r1[0] - X2), dy = r1[1] - Y2;
    *x = s->x + dx * tc.c + dy * tc.s;
    *y = s->y - dx * tc.s + dy * tc.c;
}

namespace Detail {

// The line of centres of two touching stones (bearing beta, from a to b) with a's speed
// along it (n) and across it (t); shared by the approach test and the collision rules.
struct LineOfCentres {
    double beta, n, t;
};

template <class A, class B>
inline LineOfCentres lineOfCentres(A const& a, B const& b) {
    const double beta = std::atan2(b.x - a.x, b.y - a.y);
    return {beta, a.v * std::cos(a.dir - beta), a.v * std::sin(a.dir - beta)};
}

// Moving stone a strikes resting stone b, their line of centres being l.
template <class A, class B>
inline void strikeResting(A* a, B* b, LineOfCentres const& l) {
    const double beta = l.beta, n = l.n, t = l.t;
    const double f = (kSpinRadius * a->w + t) * kCollisionFriction;
    b->v = std::hypot(n, f);
    b->dir = beta + std::atan2(f, n);
    b->w = kSpinFactor * f;
    b->clock = a->clock;
    a->v = std::fabs(t - f);
    a->dir = beta + std::atan2(t - f, 0.0);
    a->w = a->w + kSpinFactor * f;
}

// j's speed along (n) and across (t) the line of centres l of i and j.
template <class S>
inline void alongAndAcross(S const& j, LineOfCentres const& l, double* n, double* t) {
    *n = j.v * std::cos(j.dir - l.beta);
    *t = j.v * std::sin(j.dir - l.beta);
}

// Moving stones i and j meet; l is their line of centres, nj and tj j's speeds along
// and across it.
template <class S>
inline void meetMoving(S* i, S* j, LineOfCentres const& l, double nj, double tj) {
    const double beta = l.beta, ni = l.n, ti = l.t;
    const double f = ((i->w + j->w) * kSpinRadius + ti - tj) * kCollisionFriction;
    const double vj = std::hypot(ni, tj + f), vi = std::hypot(nj, ti - f);
    j->v = vj < FV_MAX ? vj : FV_MAX;  // as fmin: a NaN speed becomes FV_MAX
    j->dir = beta + std::atan2(tj + f, ni);
    j->w = j->w + kSpinFactor * f;
    i->v = vi < FV_MAX ? vi : FV_MAX;
    i->dir = beta + std::atan2(ti - f, nj);
    i->w = i->w + kSpinFactor * f;
}

}  // namespace Detail

// A moving stone a strikes a resting stone b: b takes the speed along the line of
// centres plus what friction at the contact passes on across it; both gain one spin
// change.
template <class A, class B>
inline void collisionAw_As(A* a, B* b) {
    Detail::strikeResting(a, b, Detail::lineOfCentres(*a, *b));
}

// Two moving stones meet: they exchange their speeds along the line of centres.
template <class S>
inline void collision2Aw(S* i, S* j) {
    const Detail::LineOfCentres l = Detail::lineOfCentres(*i, *j);
    double nj, tj;
    Detail::alongAndAcross(*j, l, &nj, &tj);
    Detail::meetMoving(i, j, l, nj, tj);
}

template <class B, class M>
void FSBoard::setAfterFirstColl(B const& board, int hit, M const& a, M const& b) {
    auto place = [](FSMovingStone& s, M const& m, int32_t flags) {
        s.x = m.x, s.y = m.y, s.dir = m.dir, s.clock = m.clock, s.v = m.v, s.w = m.w;
        s.flags = flags;
    };
    place(stone[0], a, 1 - (board.turn & 1));
    place(stone[1], b, board.stoneFlags[hit >> 3][hit & 7]);
    int n = 2;
    for (int c = 0; c < 2; ++c) {
        for (int k = 0; k < board.onSheet[c] && n < 16; ++k) {
            if (8 * c + k == hit) continue;
            origin[n] = board.stone[c][k];
            FSMovingStone& s = stone[n++];
            s = FSMovingStone{};
            s.x = board.stone[c][k].x;
            s.y = board.stone[c][k].y;
            s.flags = board.stoneFlags[c][k];
        }
    }
    moving = 3u;
    nMoving = 2;
    resting = ((1u << n) - 1) & ~3u;
    nResting = n - 2;
    unmoved = resting;
    stone[0].hitRest = stone[1].hitRest = resting;
    stone[0].hitMove = stone[1].hitMove = 0;
}

namespace Detail {

inline double dist2(FSMovingStone const& a, FSMovingStone const& b) {
    const double dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// True when stones a and b, in contact, move towards each other along their line of
// centres l, nb being b's speed along it. Only such a pair collides: resolving a touching
// pair that is already parting would throw the two back together at every pass, and
// since each resolution adds the same spin change to both stones, the sliding speed at
// the contact (and with it the speeds) would grow without bound while the pass count ran
// out.
inline bool closing(LineOfCentres const& l, double nb) { return l.n - nb > 0; }

// Rebuilds the search board from the resting stones of an episode.
template <class B>
void writeBack(B* board, FSBoard const& fsb) {
    board->inHouse[0] = board->inHouse[1] = 0;
    board->onSheet[0] = board->onSheet[1] = 0;
    for (uint32_t m = fsb.resting; m; m &= m - 1) {
        const int i = std::countr_zero(m);
        const FSMovingStone& s = fsb.stone[i];
        if (fsb.unmoved & (1u << i))
            board->pushStone(s.flags & 1, fsb.origin[i]);
        else
            board->pushStone(s.flags & 1, s.x, s.y);
    }
}

// Moving stone i strikes resting stone j along their line of centres l.
inline void contactResting(FSBoard* fsb, int i, int j, LineOfCentres const& l) {
    FSMovingStone* st = fsb->stone;
    strikeResting(&st[i], &st[j], l);
    prefetchRecord(FVtoALLIndex(st[i].v));
    prefetchRecord(FVtoALLIndex(st[j].v));
    const uint32_t movingBefore = fsb->moving;
    const uint32_t bi = 1u << i, bj = 1u << j;
    fsb->resting &= ~bj;
    fsb->unmoved &= ~bj;
    --fsb->nResting;
    fsb->moving |= bj;
    ++fsb->nMoving;
    st[i].hitRest = st[j].hitRest = fsb->resting;
    st[i].hitMove = st[j].hitMove = movingBefore & ~bi;
    for (uint32_t m = fsb->moving & ~(bi | bj); m; m &= m - 1) {
        FSMovingStone& k = st[std::countr_zero(m)];
        k.hitMove |= bi | bj;
        k.hitRest &= ~bj;
    }
}

// Moving stones i and j meet along their line of centres l; nj, tj as for meetMoving.
inline void contactMoving(FSBoard* fsb, int i, int j, LineOfCentres const& l, double nj,
                          double tj) {
    FSMovingStone* st = fsb->stone;
    meetMoving(&st[i], &st[j], l, nj, tj);
    prefetchRecord(FVtoALLIndex(st[i].v));
    prefetchRecord(FVtoALLIndex(st[j].v));
    const uint32_t bij = (1u << i) | (1u << j);
    // A meeting can speed a stone up, bringing back in reach resting stones it had
    // dropped as too far: both watch every resting stone again, as after a strike.
    st[i].hitRest = st[j].hitRest = fsb->resting;
    if (fsb->nMoving < 3) {
        st[i].hitMove = st[j].hitMove = 0;
        return;
    }
    const uint32_t others = fsb->moving & ~bij;
    st[i].hitMove = st[j].hitMove = others;
    for (uint32_t m = others; m; m &= m - 1) st[std::countr_zero(m)].hitMove |= bij;
}

}  // namespace Detail

// Rigid-body fallback for an episode the event loop could not settle: runs the moving
// and resting stones on a Box2D board to rest. Result 0 (a protected stone left play;
// board untouched) or 2 (board rebuilt from the stones left in play). dt is the world
// time step (0.01 s).
template <int N, class FSB, class B>
int simulateF_b2d_FSB(FSB* fsb, B* board, double dt) {
    b2Board world;
    for (uint32_t m = fsb->moving; m; m &= m - 1) {
        const FSMovingStone& s = fsb->stone[std::countr_zero(m)];
        world.setAwakeStone(s, s.flags & 1);
        // A protected guard may be moving at the hand-over; it stays protected.
        world.tag[world.nAwake - 1] |= s.flags & kProtected;
    }
    for (uint32_t m = fsb->resting; m; m &= m - 1) {
        const FSMovingStone& s = fsb->stone[std::countr_zero(m)];
        world.setAsleepStone(s, s.flags);
    }
    Simulator::MainLoop<1>(&world, dt, 0);
    // The play area of the rigid-body board, in its single precision.
    auto bodyInPlay = [](b2Vec2 p) {
        return p.x < 2.23f && p.x > -2.23f && p.y < 1.975f && p.y > -36.545f;
    };
    const int n = world.nAwake + world.nAsleep;
    for (int k = 0; k < n; ++k)
        if ((world.tag[k] & kProtected) && !bodyInPlay(world.body[k]->GetPosition())) return 0;
    board->inHouse[0] = board->inHouse[1] = 0;
    board->onSheet[0] = board->onSheet[1] = 0;
    for (int k = 0; k < n; ++k) {
        const b2Vec2 p = world.body[k]->GetPosition();
        if (bodyInPlay(p)) board->pushStone(world.tag[k] & 1, p.x, p.y);
    }
    return 2;
}

// The event loop of one collision episode: jumps from one possible contact to the next,
// resolving each in closed form, until every stone rests; after kPassLimit passes the
// rigid-body fallback finishes the episode. Result 0 (a protected stone was knocked out
// of play; board untouched) or 2 (board rebuilt).
template <int N, class B, class FSB>
int loopHitZone(B* board, FSB* fsb) {
    FSMovingStone* st = fsb->stone;
    for (int pass = 1; fsb->moving != 0; ++pass) {
        double tStar = kNoCandidate;
        bool possible = false, resolved = false;
        for (uint32_t mi = fsb->moving; mi && !resolved; mi &= mi - 1) {
            const int i = std::countr_zero(mi);
            FSMovingStone& a = st[i];
            const double R = FVtoFR(a.v);
            const double reach2 = (R + kContactDistance) * (R + kContactDistance);
            double nearest = kNoCandidate;
            for (uint32_t mj = a.hitRest; mj; mj &= mj - 1) {
                const int j = std::countr_zero(mj);
                const double d2 = Detail::dist2(a, st[j]);
                if (d2 >= reach2) {
                    a.hitRest &= ~(1u << j);
                } else if (d2 < kContactTest2) {
                    // A resting stone has no speed along the line of centres.
                    const Detail::LineOfCentres l = Detail::lineOfCentres(a, st[j]);
                    const double nb = st[j].v == 0 ? 0.0 : st[j].v * std::cos(st[j].dir - l.beta);
                    if (!Detail::closing(l, nb)) continue;  // touching, moving apart
                    Detail::contactResting(fsb, i, j, l);
                    resolved = true;
                    break;
                } else if (d2 < nearest) {
                    nearest = d2;
                }
            }
            if (resolved) break;
            a.range = R;
            a.stopTime = a.v * kInvDecel;
            if (nearest < kNoCandidate) {
                const double g = std::sqrt(nearest) - kContactDistance;
                const double Rg = std::sqrt(g * g + R * R - g * R * kCurveFactor);
                const double t = a.stopTime - FRtoFV(Rg) * kInvDecel;
                possible = true;
                if (t < tStar) tStar = t;  // as fmin: tStar is never NaN
            }
            // Earlier slots have their range of this pass already.
            for (uint32_t mj = a.hitMove & ((1u << i) - 1); mj; mj &= mj - 1) {
                const int j = std::countr_zero(mj);
                const double d2 = Detail::dist2(a, st[j]);
                if (d2 < kContactTest2) {
                    const Detail::LineOfCentres l = Detail::lineOfCentres(a, st[j]);
                    double nj, tj;
                    Detail::alongAndAcross(st[j], l, &nj, &tj);
                    if (!Detail::closing(l, nj)) continue;  // touching, moving apart
                    Detail::contactMoving(fsb, i, j, l, nj, tj);
                    resolved = true;
                    break;
                }
                const double g = std::sqrt(d2) - kContactDistance;
                if (st[j].range + R <= g) {
                    a.hitMove &= ~(1u << j);
                    st[j].hitMove &= ~(1u << i);
                } else {
                    possible = true;
                    const double t = g / (st[j].v + a.v);
                    if (t < tStar) tStar = t;
                }
            }
        }
        if (!resolved && !possible) {
            // Nothing can meet any more: every moving stone runs to rest.
            for (uint32_t mi = fsb->moving; mi; mi &= mi - 1)
                prefetchRecord(FVtoALLIndex(st[std::countr_zero(mi)].v));
            for (uint32_t mi = fsb->moving; mi; mi &= mi - 1) {
                const int i = std::countr_zero(mi);
                FSMovingStone& a = st[i];
                stepToStop(FVtoALLIndex(a.v), &a);
                if (inPlay(a.x, a.y)) {
                    fsb->resting |= 1u << i;
                    ++fsb->nResting;
                } else if (a.flags & kProtected) {
                    return 0;
                }
            }
            fsb->moving = 0;
            fsb->nMoving = 0;
            Detail::writeBack(board, *fsb);
            return 2;
        }
        if (!resolved) {
            // Advance every moving stone by the largest time that cannot skip a contact.
            // The records of all of them are requested first so that their fetches overlap.
            unsigned from[16], to[16];
            for (uint32_t mi = fsb->moving; mi; mi &= mi - 1) {
                const int i = std::countr_zero(mi);
                from[i] = FVtoALLIndex(st[i].v);
                to[i] = FVtoALLIndex(st[i].v - tStar * kDecel);
                prefetchRecord(to[i]);
            }
            for (uint32_t mi = fsb->moving; mi; mi &= mi - 1) {
                const int i = std::countr_zero(mi);
                const uint32_t bi = 1u << i;
                FSMovingStone& a = st[i];
                const unsigned k1 = from[i];
                const unsigned k2 = to[i];
                bool stopped = false;
                if (a.stopTime < tStar || k2 < 1) {
                    stepToStop(k1, &a);
                    fsb->moving &= ~bi;
                    --fsb->nMoving;
                    stopped = true;
                } else {
                    step(k1, k2, &a);
                }
                if (!inPlay(a.x, a.y)) {
                    if (a.flags & kProtected) return 0;
                    if (!stopped) {
                        fsb->moving &= ~bi;
                        --fsb->nMoving;
                    }
                    for (uint32_t mk = fsb->moving; mk; mk &= mk - 1)
                        st[std::countr_zero(mk)].hitMove &= ~bi;
                } else if (stopped) {
                    fsb->resting |= bi;
                    ++fsb->nResting;
                    for (uint32_t mk = fsb->moving; mk; mk &= mk - 1) {
                        FSMovingStone& k = st[std::countr_zero(mk)];
                        k.hitMove &= ~bi;
                        k.hitRest |= bi;
                    }
                }
            }
            if (fsb->nMoving == 0) break;
        }
        if (pass == kPassLimit) return simulateF_b2d_FSB<N>(fsb, board, kRigidBodyStep);
    }
    Detail::writeBack(board, *fsb);
    return 2;
}

}  // namespace Pebbleton::FastSimulator
