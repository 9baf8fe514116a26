// Shot construction in single precision (the server's records are single precision, and
// the results must not depend on how the compiler widens intermediates).
#include "physics/shot.h"

#include <algorithm>
#include <cmath>

namespace Pebbleton {

const b2Vec2 gravity(0.0f, 0.0f);

namespace {

constexpr float kThrowX = Pebbleton::Sheet::kCentreX;
constexpr float kThrowY = Pebbleton::Sheet::kThrowY;
constexpr float kTeeY = Pebbleton::Sheet::kTeeY;
constexpr float kAimRightX = 3.595f;  // 2.375 + 1.22: aim against a curl towards +x
constexpr float kAimLeftX = 1.155f;   // 2.375 - 1.22
constexpr float kAimTilt = 0.0335f;
constexpr float kSpeedFactor = 2 * Pebbleton::Sheet::kDecel;
static_assert(kSpeedFactor == 24.0184326171875f);
constexpr float kCurl = 0.066696f;
constexpr float kSpinRate = 0.066696f;
constexpr float kHalfStep = 0.06004608f;
constexpr float kFullStep = 0.12009216f;
constexpr float kTimeStep = 0.01f;
constexpr int kIterations = 10;

// A real trial stone rests after a few hundred steps and sleeps 50 steps later; this
// bound only ends runs on absurd targets (huge coordinates) that would go on for minutes.
constexpr int kMaxTrialSteps = 4096;

bool finite(float v) { return std::isfinite(v); }

}  // namespace

b2Body* CreateBody(b2World* world, float x, float y) {
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position.Set(x, y);
    def.angle = 0.0f;
    def.linearVelocity.SetZero();
    def.angularVelocity = 0.0f;
    def.linearDamping = 0.0f;
    def.angularDamping = 0.0f;
    def.allowSleep = true;
    def.awake = true;
    def.fixedRotation = false;
    def.bullet = false;
    def.enabled = true;
    def.gravityScale = 1.0f;
    b2Body* body = world->CreateBody(&def);

    b2CircleShape shape;
    shape.m_p.SetZero();
    shape.m_radius = Sheet::kStoneRadius;
    b2FixtureDef fix;
    fix.shape = &shape;
    fix.density = 10.0f;
    fix.friction = 12.009216f;
    fix.restitution = 1.0f;
    fix.isSensor = false;
    fix.filter.categoryBits = 3;
    fix.filter.maskBits = 3;
    fix.filter.groupIndex = 0;
    body->CreateFixture(&fix);
    return body;
}

b2Vec2 FrictionStep(float step, b2Vec2 v, float w) {
    const float s = v.Length();
    if (s <= step) return b2Vec2(0.0f, 0.0f);
    b2Vec2 u = v;
    u.Normalize();
    b2Vec2 r(v.x - u.x * step, v.y - u.y * step);
    if (w != 0.0f) {
        // The curl turns the velocity but keeps the speed the deceleration left.
        const float keep = r.Length();
        const float k = w > 0.0f ? kCurl * step : -kCurl * step;
        r = b2Vec2(r.x - u.y * k, r.y + u.x * k);
        r.Normalize();
        r.x *= keep;
        r.y *= keep;
    }
    return r;
}

void Friction(float step, _SUBGAMESTATE* set) {
    for (int i = 0; i < set->count; ++i) {
        b2Body* b = set->body[i];
        if (b == nullptr) continue;
        const b2Vec2 v = FrictionStep(step, b->GetLinearVelocity(), b->GetAngularVelocity());
        // A zero velocity does not wake the body, so a stopped stone can fall asleep.
        b->SetLinearVelocity(v);
        if (v.Length() == 0.0f) b->SetAngularVelocity(0.0f);
    }
}

void SetShot(_ShotVec shot, _SUBGAMESTATE* set, b2World* world, float x, float y, _ShotVec* out) {
    if (set->count >= 16) return;
    b2Body* b = CreateBody(world, x, y);
    set->body[set->count] = b;
    *out = shot;
    b->SetLinearVelocity(b2Vec2(shot.x, shot.y));
    b->SetAngularVelocity(shot.spin != 0 ? -kSpinRate : kSpinRate);
    ++set->count;
}

float HitWeightY(float p) {
    if (p <= 1.0f) return 11.28f - 0.76f * p;
    if (p <= 3.0f) return 10.52f + 1.52f * (1.0f - p);
    if (p <= 4.0f) return 7.47f + 0.76f * (3.0f - p);
    if (p <= 10.0f) return 6.71f + 0.61f * (4.0f - p);
    return 3.05f + 1.52f * (10.0f - std::min(p, 16.0f));
}

}  // namespace Pebbleton

using namespace Pebbleton;

extern "C" bool CreateShot(_ShotPos pos, _ShotVec* vec) {
    const float x = pos.x;
    const float y = pos.y;
    b2Vec2 a;
    if (pos.spin == 0) {
        a.x = (x - kAimRightX) + kAimTilt * (y - kTeeY);
        a.y = (y - kThrowY) + kAimTilt * (kThrowX - x);
    } else {
        a.x = (x - kAimLeftX) + kAimTilt * (kTeeY - y);
        a.y = (y - kThrowY) + kAimTilt * (x - kThrowX);
    }
    // Normalize reports 0 for a vector too short to normalise, which yields a zero shot.
    const float len = a.Normalize();
    const float prod = len * kSpeedFactor;
    const float speed = static_cast<float>(std::sqrt(static_cast<double>(prod)));
    vec->x = a.x * speed;
    vec->y = a.y * speed;
    vec->spin = pos.spin;
    return true;
}

extern "C" bool CreateHitShot(_ShotPos pos, float power, _ShotVec* vec) {
    _ShotPos aim = pos;
    if (power >= 0.0f) {
        aim.y = HitWeightY(power);
        aim.x = kThrowX + (pos.x - kThrowX) * (aim.y - kThrowY) / (pos.y - kThrowY);
    }
    _ShotVec draw;
    CreateShot(aim, &draw);
    const b2Vec2 target(pos.x - kThrowX, kThrowY - pos.y);
    const float range = target.Length();

    // A target that is not a finite point (or lies level with the throw point, where the
    // line of a hit is undefined) has no meaningful draw; a stone must never be thrown
    // with NaN into the world, so the shot degrades to a stone that is not thrown.
    if (!finite(draw.x) || !finite(draw.y) || !finite(range)) {
        *vec = _ShotVec{0.0f, 0.0f, pos.spin};
        return false;
    }

    b2World world(gravity);
    _SUBGAMESTATE set{};
    SetShot(draw, &set, &world, kThrowX, kThrowY, vec);
    vec->spin = pos.spin;
    Friction(kHalfStep, &set);

    b2Vec2 p0(0.0f, 0.0f);
    b2Vec2 p1(0.0f, 0.0f);
    float r1 = 0.0f;
    bool passed = false;
    for (int n = 0; n < kMaxTrialSteps; ++n) {
        world.Step(kTimeStep, kIterations, kIterations);
        Friction(kFullStep, &set);
        const b2Vec2 at = set.body[set.count - 1]->GetPosition();
        p1 = b2Vec2(at.x - kThrowX, kThrowY - at.y);
        r1 = p1.Length();
        if (r1 > range) {
            passed = true;
            break;
        }
        bool awake = false;
        for (int i = 0; i < set.count; ++i)
            if (set.body[i] != nullptr && set.body[i]->IsAwake()) awake = true;
        if (!awake) break;
        p0 = p1;
    }
    if (!passed) return false;  // the world destroys the trial stone with itself

    // Aim back by the angle (seen from the throw point) by which the trial stone missed.
    const float r0 = p0.Length();
    const float t = (range - r0) / (r1 - r0);
    const b2Vec2 c(p0.x + t * (p1.x - p0.x), p0.y + t * (p1.y - p0.y));
    const float a1 = static_cast<float>(std::atan2(static_cast<double>(target.y), static_cast<double>(target.x)));
    const float a2 = static_cast<float>(std::atan2(static_cast<double>(c.y), static_cast<double>(c.x)));
    const double theta = static_cast<double>(a2 - a1);
    const double dx = draw.x;
    const double dy = draw.y;
    vec->x = static_cast<float>(std::cos(theta) * dx - std::sin(theta) * dy);
    vec->y = static_cast<float>(std::cos(theta) * dy + std::sin(theta) * dx);
    vec->spin = pos.spin;
    return true;
}
