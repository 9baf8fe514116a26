// Rigid-body board: a Box2D world with up to 16 stones, run until every stone rests or
// leaves the play area. Search frame: origin at the tee, stones travel towards +y from
// the throw point (0, -36.4); the back line is at y = 1.83.
#pragma once
#include <box2d/box2d.h>

#include <cmath>
#include <cstdint>

namespace Pebbleton {

// Creates a stone body (Box2D settings of the shot trial) at (x, y), rounded to single precision.
b2Body* createBody(double x, double y, b2World* world);

// Stones are kept in two gapless groups: awake ones (moving) in slots 0..nAwake-1, then
// asleep ones (resting) in slots nAwake..nAwake+nAsleep-1; a tag moves with its body.
// At most 16 stones in all: fill the moving ones first, then the resting ones.
// The world is about 100 KB and held by value: build a board on the caller's stack, one
// per run, and never share it between threads.
struct b2Board {
    static constexpr int32_t kColourBit = 1;
    static constexpr int32_t kKeepInPlay = 8;  // a stone that must not leave: its exit ends the run

    b2World world;
    b2Body* body[16];
    int32_t tag[16];
    int32_t nAsleep;
    int32_t nAwake;

    b2Board();
    ~b2Board();  // destroys the bodies of both groups, then the world
    b2Board(const b2Board&) = delete;
    b2Board& operator=(const b2Board&) = delete;

    // Adds a moving stone; S has double x, y, dir (bearing from +y towards +x), v, w.
    // Only before any resting stone is added. Tag = colour & 1.
    template <class S>
    void setAwakeStone(S const& stone, int colour);
    // Adds a resting stone with the given tag.
    template <class S>
    void setAsleepStone(S const& stone, int tag);
};

// A stone left on a board after a run, for callers that only want resting places.
struct BoardStone {
    double x;
    double y;
    int32_t tag;
};

namespace Simulator {

// One friction step of size f (0.06004608020083424 or 0.12009216040166848) on one body.
void friction(double f, b2Body* body);
// friction on every awake stone, in slot order.
void frictionAll(double f, b2Board* board);
// One world step of dt seconds, then moves stopped stones to the asleep group and removes
// stones out of play. Returns true, changing nothing more, when a kKeepInPlay stone is out.
bool step(b2Board* board, double dt);
// Called after every world step of a run, with the board between steps.
using StepObserver = void (*)(const b2Board& board, void* context);

// Sub-steps per 0.01 s step at which a sub-stepped run has converged: doubling them moves
// resting places by millimetres only.
inline constexpr int kConvergedSubSteps = 20;

// How runToRest runs the board; the defaults are the board the game is played on.
struct RunOptions {
    // World steps per 0.01 s step, each followed by 1/subSteps of the friction step (the
    // curl push scales with it). More than 1 integrates the same ice model more finely:
    // at 0.01 s moving stones overlap by up to v * 0.01 s before Box2D sees a contact,
    // which is most of that run's own error on contact shots. A measuring reference, not
    // used in play.
    int subSteps = 1;
    // > 0: stop after this many friction steps, stones possibly still moving.
    int maxSteps = 0;
    // When set, called with context after every world step (the referee's record).
    StepObserver observe = nullptr;
    void* context = nullptr;
};

// Runs the board until every stone rests (or options.maxSteps friction steps). Returns
// the friction steps applied, or 0 when a kKeepInPlay stone left the play area (the board
// is then left as it was at that moment).
int runToRest(b2Board* board, RunOptions const& options = {});

// Copies the stones on the board, awake group first, into out; returns their number.
int readStones(const b2Board& board, BoardStone out[16]);

}  // namespace Simulator

template <class S>
void b2Board::setAwakeStone(S const& stone, int colour) {
    b2Body* b = createBody(stone.x, stone.y, &world);
    const double vx = stone.v * std::sin(stone.dir);
    const double vy = stone.v * std::cos(stone.dir);
    b->SetLinearVelocity(b2Vec2(static_cast<float>(vx), static_cast<float>(vy)));
    b->SetAngularVelocity(static_cast<float>(stone.w));
    body[nAwake] = b;
    tag[nAwake] = colour & kColourBit;
    ++nAwake;
}

template <class S>
void b2Board::setAsleepStone(S const& stone, int t) {
    b2Body* b = createBody(stone.x, stone.y, &world);
    // Zero velocities never wake a body, so these only clear what the body holds.
    b->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
    b->SetAngularVelocity(0.0f);
    const int32_t slot = nAwake + nAsleep;
    body[slot] = b;
    tag[slot] = t;
    ++nAsleep;
}

}  // namespace Pebbleton
