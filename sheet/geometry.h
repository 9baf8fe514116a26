// The sheet in the server's frame (metres): x across, y along; stones travel towards
// decreasing y. Single precision, as the server's positions and the rigid-body board are.
#pragma once

namespace Pebbleton::Sheet {

inline constexpr float kCentreX = 2.375f;
inline constexpr float kTeeY = 4.88f;
inline constexpr float kThrowY = 41.28f;
inline constexpr float kHouseRadius = 1.83f;
inline constexpr float kStoneRadius = 0.145f;
inline constexpr float kHouseContact = 1.975f;  // house radius + stone radius
inline constexpr float kHogY = 11.28f;

// Strict play-area test in single precision: a stone outside is out of play.
inline bool inPlay(float x, float y) {
    const float dx = x - kCentreX;
    const float fromTee = kTeeY - y;
    return dx < 2.23f && dx > -2.23f && fromTee > -36.545f && fromTee < 1.975f;
}

}  // namespace Pebbleton::Sheet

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
