// Opening rules: the first four stones of an end are played from a fixed decision tree
// over thirteen zones of the sheet and an aggression level for the end. Each named shot
// is a target turned into a velocity by CreateShot / CreateHitShot and sent as
// "BESTSHOT vx vy spin" through a reply sink.
#pragma once
#include "client/protocol.h"
#include "sheet/records.h"

namespace Pebbleton {

// How boldly the side to move opens this end; 11 to 14, 0 before the first plan.
struct ENDPLAN {
    int aggression;
};

// Zones of the sheet (GetStoneState): the house in nine, row * 3 + column (rows back,
// middle, front of the tee line; columns left, centre, right), the three guard zones,
// and everything else.
inline constexpr int kZoneBackCentre = 1;
inline constexpr int kZoneButton = 4;  // middle row, centre column
inline constexpr int kZoneFrontCentre = 7;
inline constexpr int kZoneLastHouse = 8;
inline constexpr int kZoneGuardLeft = 9;
inline constexpr int kZoneGuardCentre = 10;
inline constexpr int kZoneGuardRight = 11;
inline constexpr int kZoneElsewhere = 12;  // out of play, not yet thrown, or not a position
inline constexpr int kZoneCount = 13;

// Zones of the stones thrown so far, counted for the side to move and its opponent.
struct AREASTATE {
    int ownCount[kZoneCount];
    int oppCount[kZoneCount];
    int zone[16];  // kZoneElsewhere for stones not yet thrown
};

}  // namespace Pebbleton

// Zone 0..12 of a stone centred at (x, y): 0-8 house (rows back/middle/front, columns
// left/centre/right), 9-11 guards left/centre/right, 12 anything else (NaN included).
int GetStoneState(float x, float y);
// Zone analysis of stones 0..shot-1 (shot clamped to 0..16).
void SetArea(Pebbleton::AREASTATE* area, const Pebbleton::GAMESTATE* gs);
// Aggression from the finished ends' score, the end number and the hammer.
void SetEndPlan(Pebbleton::ENDPLAN* plan, const Pebbleton::GAMESTATE* gs);
// Decision tree for shots 0-3: true when a reply was sent, false when the search must play.
bool OpenningBook(const Pebbleton::ENDPLAN* plan, const Pebbleton::AREASTATE* area,
                  const Pebbleton::GAMESTATE* gs, const ReplySink& out);

// Sends "BESTSHOT vx vy spin"; a velocity that is not finite is replaced by a draw to the tee.
void SendBestShot(const ReplySink& out, const _ShotVec& vec);
// Draw that rests on the tee, spin 0: the answer when no better shot is available.
void Shot_DrawToTee(const ReplySink& out);

// The fixed shots (targets in the sheet frame; take-outs use weight 16 unless given).
void Shot_DrawToButton(const ReplySink& out);
void Shot_DrawToWing(const ReplySink& out);
void Shot_SetCenterGuard(const ReplySink& out);
void Shot_SetCenterGuard(float x, float y, const ReplySink& out);  // y unused
void Shot_SetCenterGuardHigh(const ReplySink& out);
void Shot_SetSideGuard(const ReplySink& out);
void Shot_HideUnderStone(float x, float y, const ReplySink& out);  // y unused
void Shot_HideUnderStone(float x, float y, int spin, const ReplySink& out);
void SetFreeze(float x, float y, const ReplySink& out);
void Shot_SplitHouse(float x, float y, const ReplySink& out);
void Shot_SplitHouse(float x, float y, int spin, const ReplySink& out);
void Shot_FrontTake(float x, float y, const ReplySink& out);
void Shot_FrontTake(float x, float y, int spin, float weight, const ReplySink& out);
void Shot_HitRollToSide(float x, float y, const ReplySink& out);
void Shot_HitRollToCenter(float x, float y, const ReplySink& out);
void Shot_WideGuard(const ReplySink& out);                // guard far right, spin 1
void Shot_GuardBeside(float x, const ReplySink& out);     // guard one stone width beside x
