// Shot construction: the velocity of a draw that rests on a target, and of a hit that
// passes through a target with a chosen weight (checked with a rigid-body trial throw).
// Sheet frame throughout: the throw point is (2.375, 41.28), stones travel towards -y.
#pragma once
#include <box2d/box2d.h>

#include <cstdint>

#include "sheet/geometry.h"

// Draw whose stone comes to rest on pos; always returns true.
extern "C" bool CreateShot(_ShotPos pos, _ShotVec* vec);
// Shot through pos with weight power (negative: a draw to pos itself). Returns false,
// leaving the uncorrected draw in *vec, when the trial stone stops short of pos; a target
// with no finite draw (NaN, infinite, or level with the throw point) gives false and (0, 0).
extern "C" bool CreateHitShot(_ShotPos pos, float power, _ShotVec* vec);

namespace Pebbleton {

// Zero gravity for every world: the ice is a plane seen from above.
extern const b2Vec2 gravity;

// The bodies Friction acts on. Zero-initialise before use; slots 0..count-1 are in use
// (null slots among them are skipped). The bodies belong to their world, not to the set.
struct _SUBGAMESTATE {
    int32_t count;
    b2Body* body[16];
};

// Creates a dynamic stone body (radius 0.145, density 10, restitution 1, at rest) at (x, y).
b2Body* CreateBody(b2World* world, float x, float y);
// Velocity v of a stone spinning at w after losing speed step, bent by the curl.
b2Vec2 FrictionStep(float step, b2Vec2 v, float w);
// One friction step of size step on every body of the set, in slot order.
void Friction(float step, _SUBGAMESTATE* set);
// Throws shot from (x, y) into world and set and copies it to *out; no-op on a full set.
void SetShot(_ShotVec shot, _SUBGAMESTATE* set, b2World* world, float x, float y, _ShotVec* out);

// Weight table of a hit: the sheet y at which a draw of weight power stops (power >= 0).
float HitWeightY(float power);

}  // namespace Pebbleton
