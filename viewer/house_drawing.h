// How the house is drawn, in one place: the referee's pictures (houseSvg) use these
// constants, and the match viewer's script reads the same ones from houseDrawingJson(),
// which the page carries. Lengths are metres of the sheet frame; widths of lines too.
#pragma once
#include <string>

#include "sheet/geometry.h"

namespace Pebbleton::Referee::HouseDrawing {

inline constexpr double kTeeX = Sheet::kCentreXDouble;
inline constexpr double kTeeY = Sheet::kTeeYDouble;
inline constexpr double kHouseRadius = static_cast<double>(Sheet::kHouseRadius);
inline constexpr double kStoneRadius = static_cast<double>(Sheet::kStoneRadius);
inline constexpr double kSheetWidth = 2 * kTeeX;
inline constexpr double kHogY = static_cast<double>(Sheet::kHogY);
inline constexpr double kThrowY = static_cast<double>(Sheet::kThrowY);
inline constexpr double kBackY = kTeeY - kHouseRadius;       // the back of the house
inline constexpr double kPlayEndY = kBackY - kStoneRadius;   // a stone beyond it is out of play

// The rings, outside in: the house, the 8- and 4-foot rings (two and one thirds of it)
// and the button.
struct Ring {
    double radius;
    const char* fill;
};
inline constexpr Ring kRings[] = {
    {kHouseRadius, "#3b6fc4"}, {kHouseRadius * 2 / 3, "#ffffff"}, {kHouseRadius / 3, "#d03c3c"}, {0.15, "#ffffff"}};
inline constexpr const char* kRingStroke = "#555";
inline constexpr double kRingStrokeWidth = 0.01;

struct Line {
    const char* colour;
    double width;
};
inline constexpr Line kCentreLine = {"#777", 0.015};
inline constexpr Line kTeeLine = {"#777", 0.015};
inline constexpr Line kBackLine = {"#333", 0.025};
inline constexpr Line kHogLine = {"#b22", 0.04};
inline constexpr Line kPlayEndLine = {"#999", 0.01};

inline constexpr const char* kIce = "#eef4f8";
// Stones by player, whatever colour they play: player 1 yellow, player 2 dark.
inline constexpr const char* kPlayerFill[2] = {"#f2c230", "#3a3a3a"};
inline constexpr const char* kPlayerInk[2] = {"#000", "#fff"};  // the throw number on the stone
inline constexpr Line kStoneStroke = {"#222", 0.02};

// The same constants as one JSON object, for the viewer's script.
std::string houseDrawingJson();

}  // namespace Pebbleton::Referee::HouseDrawing
