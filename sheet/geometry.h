// The sheet and the ice, in one place. The sheet frame (metres) is the server's: x across,
// y along, stones travel towards decreasing y; its constants are single precision, as the
// server's positions and the rigid-body board are. The search frame has its origin at the
// tee, x across and y towards the back of the house, so that a thrown stone starts at
// (0, -kThrowDistance) and travels towards +y; its double constants below are the
// single-precision sheet constants widened, so that both frames test the same edges.
#pragma once

namespace Pebbleton::Sheet {

inline constexpr float kCentreX = 2.375f;
inline constexpr float kTeeY = 4.88f;
inline constexpr float kThrowY = 41.28f;
inline constexpr float kHouseRadius = 1.83f;
inline constexpr float kStoneRadius = 0.145f;
inline constexpr float kHouseContact = 1.975f;  // house radius + stone radius
inline constexpr float kHogY = 11.28f;
// Deceleration of a sliding stone (m/s^2), the same at every speed.
inline constexpr float kDecel = 12.009216f;

// The play area in the search frame, single precision: a stone centre strictly inside
// lies in play (the side lines and the back line less a stone radius, the throw point
// less a radius).
inline constexpr float kPlaySide = 2.23f;
inline constexpr float kPlayBack = kHouseContact;
inline constexpr float kPlayFront = -36.545f;

// The tee's y and the centre line's x as the opening rules compare positions with them:
// the double literals, not the single-precision sheet values widened.
inline constexpr double kTeeYDouble = 4.88;
inline constexpr double kCentreXDouble = 2.375;
static_assert(kCentreXDouble == static_cast<double>(kCentreX));

// The same test on a position already in the search frame, single precision.
inline bool inPlaySearchFrame(float x, float y) {
    return x < kPlaySide && x > -kPlaySide && y < kPlayBack && y > kPlayFront;
}

}  // namespace Pebbleton::Sheet

namespace Pebbleton {

// The search frame in double precision.
inline constexpr double kThrowDistance = 36.399999499320984;  // throw point to tee
inline constexpr double kStoneRadius = static_cast<double>(Sheet::kStoneRadius);
inline constexpr double kDecel = static_cast<double>(Sheet::kDecel);
inline constexpr double kInvDecel = 1.0 / kDecel;
// Play area: half its width, its back edge (also the r below which a stone touches the
// house) and its front edge (the throw point less a radius).
inline constexpr double kPlaySide = static_cast<double>(Sheet::kCentreX) - kStoneRadius;
inline constexpr double kPlayBack = static_cast<double>(Sheet::kHouseRadius) + kStoneRadius;
inline constexpr double kPlayFront = -(kThrowDistance + kStoneRadius);
// The bits these expressions give, which the search's results depend on.
static_assert(kStoneRadius == 0.14499999582767487);
static_assert(kDecel == 12.00921630859375 && kInvDecel == 0.08326938030788934);
static_assert(kPlaySide == 2.230000004172325);
static_assert(kPlayBack == 1.975000038743019);
static_assert(kPlayFront == -36.54499949514866);

// Strict play-area test in the search frame; written so that a NaN position counts as
// out of play.
inline bool inPlay(double x, double y) {
    return x < kPlaySide && x > -kPlaySide && y < kPlayBack && y > kPlayFront;
}

}  // namespace Pebbleton

// A shot target, passed by value to CreateShot / CreateHitShot (C layout).
struct _ShotPos {
    float x;
    float y;
    unsigned char spin;
};

// A thrown stone's initial velocity (C layout); y is negative for every real shot.
struct _ShotVec {
    float x;
    float y;
    unsigned char spin;
};
