/*
 * Serialises the constants of the house drawing, its geometry, colours and line widths, into one
 * JSON object, so that a reader of the text can draw the same picture without its own copy of the
 * numbers. Sheet lengths pass through rounded, while stroke widths are written as they stand.
 */
#include "viewer/house_drawing.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace Pebbleton::Referee::HouseDrawing {
namespace {

// Lengths to 10 micrometres: the single-precision sheet constants widened would
// otherwise read 0.14499999582767487.
double rounded(double v) { return std::round(v * 1e5) / 1e5; }

// ordered_json keeps keys in the order written, so colour comes before width.
nlohmann::ordered_json lineJson(const Line& l) { return {{"colour", l.colour}, {"width", l.width}}; }

}  // namespace

std::string houseDrawingJson() {
    // Starting from an explicit array makes an empty kRings give [] rather than null.
    nlohmann::ordered_json rings = nlohmann::ordered_json::array();
    for (const Ring& r : kRings) rings.push_back({{"radius", rounded(r.radius)}, {"fill", r.fill}});
    // A braced list becomes an object only if every element is a pair starting with a string; the
    // tee's two numbers therefore become an array.
    const nlohmann::ordered_json j = {
        {"tee", {rounded(kTeeX), rounded(kTeeY)}},
        {"stone_radius", rounded(kStoneRadius)},
        {"sheet_width", rounded(kSheetWidth)},
        {"hog_y", rounded(kHogY)},
        {"throw_y", rounded(kThrowY)},
        {"back_y", rounded(kBackY)},
        {"play_end_y", rounded(kPlayEndY)},
        {"rings", rings},
        {"ring_stroke", {{"colour", kRingStroke}, {"width", kRingStrokeWidth}}},
        {"centre_line", lineJson(kCentreLine)},
        {"tee_line", lineJson(kTeeLine)},
        {"back_line", lineJson(kBackLine)},
        {"hog_line", lineJson(kHogLine)},
        {"play_end_line", lineJson(kPlayEndLine)},
        {"ice", kIce},
        {"player_fill", {kPlayerFill[0], kPlayerFill[1]}},
        {"player_ink", {kPlayerInk[0], kPlayerInk[1]}},
        {"stone_stroke", lineJson(kStoneStroke)}};
    return j.dump();
}

}  // namespace Pebbleton::Referee::HouseDrawing
