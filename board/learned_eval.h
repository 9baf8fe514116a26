// The learned evaluation: a small network that predicts the distribution of the end's
// score (17 classes, -8 ... +8 points for the side to move) from a search board, and the
// value of that distribution under the current reward table. scripts/train-eval trains
// it and writes its weights file; the player reads the file once at start-up
// (--eval learned --weights FILE) and only reads the network afterwards, from every
// search worker at once.
//
// Weights file, little-endian: the magic "PBEV", uint32 version (kEvalNetVersion),
// uint32 L (linear layers, 1 to kEvalNetMaxLayers), uint32 sizes[L + 1] (kEvalNetInputs
// first, kEvalNetClasses last, each 1 to kEvalNetMaxWidth), then per layer its weights
// float32[out][in] (row-major) and biases float32[out]; nothing after. Hidden layers use
// ReLU, the outputs a softmax.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "board/eval.h"

namespace Pebbleton::Sorvek {

struct ThinkBoard;

inline constexpr uint32_t kEvalNetVersion = 1;  // the file's layout and the inputs below
inline constexpr int kEvalNetInputs = 82;
inline constexpr int kEvalNetClasses = 17;
inline constexpr int kEvalNetMaxLayers = 4;
inline constexpr int kEvalNetMaxWidth = 512;
// The largest weights file a network of these limits takes: header, sizes and values.
inline constexpr uint64_t kEvalNetMaxBytes =
    12 + 4 * (kEvalNetMaxLayers + 1) +
    4 * uint64_t{kEvalNetMaxLayers} * (uint64_t{kEvalNetMaxWidth} * kEvalNetMaxWidth + kEvalNetMaxWidth);
// No input exceeds this in size (coordinates in metres, flags and shares of one), and a
// network any of whose values could exceed kEvalNetValueLimit is refused.
inline constexpr double kEvalNetInputBound = 64.0;
inline constexpr double kEvalNetValueLimit = 1e30;

struct EvalNet {
    int layers = 0;
    int sizes[kEvalNetMaxLayers + 1] = {};
    // Layer l's weights start at weightAt[l] (out x in, row-major), its biases at biasAt[l].
    size_t weightAt[kEvalNetMaxLayers] = {};
    size_t biasAt[kEvalNetMaxLayers] = {};
    std::vector<float> values;
};

// The network of a weights file's bytes into *net: "" on success, else the reason (cut
// short, not a weights file, another version, sizes this player cannot use, bytes after
// the last layer, a value that is not a finite number, values so large that the forward
// pass could overflow); *net is untouched on failure.
std::string parseEvalNet(std::string_view bytes, EvalNet* net);
// The same for a file; the reason names the file (and says when it cannot be read). Only
// a regular file of at most kEvalNetMaxBytes is read: a directory, a device or a FIFO is
// refused at once, without waiting or reading.
std::string loadEvalNet(std::string const& path, EvalNet* net);
// The weights file of net (parseEvalNet's inverse).
std::string evalNetBytes(EvalNet const& net);

// The network's inputs for board (the side to move is colour 1 - turn mod 2), from the
// side to move's view: its stones in play by distance to the tee, eight slots of
// (x, y, r, 1) in the search frame, then the opponent's; the stone about to be thrown
// one-hot (16); its lead from finished ends held to -4 ... 4, over 4; the ends left
// after this one held to 0 ... 8, over 8.
void evalNetInputs(ThinkBoard const& board, float inputs[kEvalNetInputs]);

// The 17 probabilities of the side to move's end score s (index s + 8) for inputs.
void evalNetForward(EvalNet const& net, float const inputs[kEvalNetInputs], double probs[kEvalNetClasses]);

// The expected reward for colour c of the end's score distribution the network predicts
// for board, under the search's reward table.
double evalNetValue(EvalNet const& net, ThinkBoard const& board, int c, EndReward const& reward);

}  // namespace Pebbleton::Sorvek
