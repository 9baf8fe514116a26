// Rigid-body board run: Box2D resolves the contacts, the ice model (deceleration and
// curl, in double precision) is applied between world steps.
#include "physics/b2board.h"

#include <utility>

#include "physics/shot.h"

namespace Pebbleton {

namespace {

constexpr double kFullStep = 0.12009216040166848;
constexpr double kCurl = static_cast<double>(0.066696f);  // push per unit of friction step
constexpr int kIterations = 10;

// Play area as single-precision limits on the body position (sheet edges and back line
// less or plus a stone radius, throw point less a radius).
constexpr float kSideLimit = Pebbleton::Sheet::kPlaySide;
constexpr float kBackLimit = Pebbleton::Sheet::kPlayBack;
constexpr float kThrowLimit = Pebbleton::Sheet::kPlayFront;

bool moving(const b2Body* b) {
    const b2Vec2& v = b->GetLinearVelocity();
    return v.x != 0.0f || v.y != 0.0f;
}

bool outOfPlay(const b2Vec2& p) {
    return p.x >= kSideLimit || p.x <= -kSideLimit || p.y >= kBackLimit || p.y <= kThrowLimit;
}

void swapSlots(b2Board* b, int i, int j) {
    std::swap(b->body[i], b->body[j]);
    std::swap(b->tag[i], b->tag[j]);
}

void moveSlot(b2Board* b, int from, int to) {
    b->body[to] = b->body[from];
    b->tag[to] = b->tag[from];
    b->body[from] = nullptr;
    b->tag[from] = 0;
}

// Resting stones given a velocity by a collision join the awake group, keeping both
// groups gapless. If the first resting stone moves, the whole group joins: those that do
// not move are stopped by the next friction step and return at the next scan.
void wakeStruck(b2Board* b) {
    if (b->nAsleep == 0) return;
    if (moving(b->body[b->nAwake])) {
        b->nAwake += b->nAsleep;
        b->nAsleep = 0;
        return;
    }
    const int first = b->nAwake + 1;
    const int end = b->nAwake + b->nAsleep;
    for (int k = first; k < end; ++k) {
        if (!moving(b->body[k])) continue;
        swapSlots(b, k, b->nAwake);  // slot nAwake always holds a resting stone here
        --b->nAsleep;
        ++b->nAwake;
    }
}

}  // namespace

b2Body* createBody(double x, double y, b2World* world) {
    return CreateBody(world, static_cast<float>(x), static_cast<float>(y));
}

b2Board::b2Board() : world(gravity), body{}, tag{}, nAsleep(0), nAwake(0) {}

b2Board::~b2Board() {
    const int n = nAwake + nAsleep;
    for (int i = 0; i < n; ++i) world.DestroyBody(body[i]);
}

namespace Simulator {

void friction(double f, b2Body* body) {
    const b2Vec2 lv = body->GetLinearVelocity();
    const double vx = lv.x;
    const double vy = lv.y;
    const float w = body->GetAngularVelocity();
    const double h = std::hypot(vx, vy);
    if (h > f) {
        const double ux = vx / h;
        const double uy = vy / h;
        double dx = -f * ux;
        double dy = -f * uy;
        // Unlike the shot trial, the push is not renormalised: it adds a little speed.
        const double c = kCurl * f;
        if (w > 0.0f) {
            dx += c * uy;
            dy += -c * ux;
        } else if (w < 0.0f) {
            dx += -c * uy;
            dy += c * ux;
        }
        body->SetLinearVelocity(b2Vec2(static_cast<float>(vx + dx), static_cast<float>(vy + dy)));
        body->SetAngularVelocity(w);
    } else {
        // Zero velocities do not wake the body (and the setters leave static bodies alone).
        body->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
        body->SetAngularVelocity(0.0f);
    }
}

void frictionAll(double f, b2Board* board) {
    for (int i = 0; i < board->nAwake; ++i) friction(f, board->body[i]);
}

bool step(b2Board* board, double dt) {
    board->world.Step(static_cast<float>(dt), kIterations, kIterations);
    int i = 0;
    while (i < board->nAwake) {
        b2Body* b = board->body[i];
        if (outOfPlay(b->GetPosition())) {
            if (board->tag[i] & b2Board::kKeepInPlay) return true;
            board->world.DestroyBody(b);
            board->body[i] = nullptr;
            --board->nAwake;
            if (i != board->nAwake) moveSlot(board, board->nAwake, i);
            if (board->nAsleep != 0) moveSlot(board, board->nAwake + board->nAsleep, board->nAwake);
            continue;  // slot i now holds another stone
        }
        if (moving(b)) {
            ++i;
            continue;
        }
        ++board->nAsleep;
        --board->nAwake;
        if (i != board->nAwake) swapSlots(board, i, board->nAwake);
    }
    return false;
}

int runToRest(b2Board* board, RunOptions const& options) {
    const int subSteps = options.subSteps < 1 ? 1 : options.subSteps;
    const double dt = 0.01 / subSteps;
    const double f = kFullStep / subSteps;
    frictionAll(f / 2, board);
    int count = 0;
    for (;;) {
        if (step(board, dt)) return 0;
        wakeStruck(board);
        if (options.observe != nullptr) options.observe(*board, options.context);
        if (board->nAwake == 0) return count;
        frictionAll(f, board);
        ++count;
        if (options.maxSteps > 0 && count >= options.maxSteps) return count;
    }
}

int readStones(const b2Board& board, BoardStone out[16]) {
    const int n = board.nAwake + board.nAsleep;
    for (int i = 0; i < n; ++i) {
        const b2Vec2 p = board.body[i]->GetPosition();
        out[i] = BoardStone{p.x, p.y, board.tag[i]};
    }
    return n;
}

}  // namespace Simulator
}  // namespace Pebbleton
