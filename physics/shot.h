// Shot construction: the velocity of a draw that rests on a target, and of a hit that
// passes through a target with a chosen weight (checked with a rigid-body trial throw).
#pragma once
#include "client/records.h"

// Draw whose stone comes to rest on pos; always returns true.
extern "C" bool CreateShot(_ShotPos pos, _ShotVec* vec);
// Shot through pos with weight power (negative: a draw to pos itself). Returns false,
// leaving the uncorrected draw in *vec, when the trial stone stops short of pos.
extern "C" bool CreateHitShot(_ShotPos pos, float power, _ShotVec* vec);
