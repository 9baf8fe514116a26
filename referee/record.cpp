/*
 * Turns a shot into one JSON line and a position into a complete SVG document. Both are returned
 * as strings; writing them to a file is left to the caller. Numbers are formatted into a fixed
 * buffer whose text is appended to a growing string. For the picture, px and py turn sheet metres
 * into pixels, and the order of appending matters because later shapes are painted over earlier
 * ones.
 */
#include "referee/record.h"

#include <cstdio>

namespace Pebbleton::Referee {
namespace {

std::string shotObject(const Shot& s) {
    char buf[96];
    // Nine significant digits are enough for a 32-bit float to be read back as exactly the same
    // value.
    std::snprintf(buf, sizeof buf, "{\"vx\":%.9g,\"vy\":%.9g,\"spin\":%d}", static_cast<double>(s.vx),
                  static_cast<double>(s.vy), s.spin);
    return buf;
}

// Picture frame in metres of the sheet: the full width, from one stone radius behind
// the back of the house to the hog line, so that guards are in view.
constexpr double kLeft = 0.0, kRight = 4.75, kTop = 2.905, kBottom = 11.6;
constexpr double kScale = 80.0;  // pixels per metre

double px(double x) { return (x - kLeft) * kScale; }
// y grows down the picture from kTop, so 4.88 m lands at (4.88 - 2.905) * 80 = 158 pixels.
double py(double y) { return (y - kTop) * kScale; }

// Quotes are left alone, so the result fits element text but not an attribute value.
std::string escapeXml(const std::string& text) {
    std::string out;
    for (char ch : text) {
        if (ch == '<') out += "&lt;";
        else if (ch == '>') out += "&gt;";
        else if (ch == '&') out += "&amp;";
        else out += ch;
    }
    return out;
}

}  // namespace

std::string shotJson(const ShotRecord& r) {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "{\"game\":%d,\"end\":%d,\"shot\":%d,\"side\":\"%s\",\"player\":%d,\"requested\":%s,"
                  "\"executed\":%s,\"guard_rule\":%s,\"time_ms\":%.3f,\"positions\":[",
                  r.game, r.end, r.shot, r.colour == 0 ? "black" : "white", r.player, shotObject(r.requested).c_str(),
                  shotObject(r.executed).c_str(), r.guardRuleBroken ? "true" : "false", r.thinkMs);
    std::string out = buf;
    // All 16 slots are written, in play or not, so that the index in the array stays the stone
    // number.
    for (int i = 0; i < 16; ++i) {
        std::snprintf(buf, sizeof buf, "%s[%.9g,%.9g]", i ? "," : "", static_cast<double>(r.after.xy[i][0]),
                      static_cast<double>(r.after.xy[i][1]));
        out += buf;
    }
    out += "]}";
    return out;
}

std::string houseSvg(const Position& p, int firstColour, const std::string& title) {
    char buf[512];
    // The frame is 380 by 695.6 pixels; the 24 added to the height below make room for the title
    // under it.
    const double w = px(kRight), h = py(kBottom);
    std::string s;
    std::snprintf(buf, sizeof buf,
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%.0f\" height=\"%.0f\" viewBox=\"0 0 %.0f %.0f\">\n"
                  "<rect width=\"100%%\" height=\"100%%\" fill=\"#f4f8fb\"/>\n",
                  w, h + 24, w, h + 24);
    s += buf;
    const double cx = px(2.375), cy = py(4.88);
    // Rings of the house: 1.83, 1.22 and 0.61 m, and the button.
    const struct {
        double r;
        const char* fill;
    } rings[] = {{1.83, "#3b6fc4"}, {1.22, "#ffffff"}, {0.61, "#d03c3c"}, {0.15, "#ffffff"}};
    // The largest ring goes first, since each disc covers the middle of the one before.
    for (const auto& ring : rings) {
        std::snprintf(buf, sizeof buf, "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"%.1f\" fill=\"%s\" stroke=\"#555\" stroke-width=\"0.5\"/>\n",
                      cx, cy, ring.r * kScale, ring.fill);
        s += buf;
    }
    std::snprintf(buf, sizeof buf,
                  "<line x1=\"%.1f\" y1=\"0\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#777\" stroke-width=\"1\"/>\n"
                  "<line x1=\"0\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#777\" stroke-width=\"1\"/>\n"
                  "<line x1=\"0\" y1=\"%.1f\" x2=\"%.1f\" y2=\"%.1f\" stroke=\"#b22\" stroke-width=\"2\"/>\n",
                  cx, cx, h, cy, w, cy, py(11.28), w, py(11.28));
    s += buf;
    for (int i = 0; i < 16; ++i) {
        if (!inPlay(p, i)) continue;
        // With firstColour 1, stone 0 is white (1) and stone 1 is black (1 - 1 = 0).
        const int colour = (i & 1) ? 1 - firstColour : firstColour;
        const double x = px(p.xy[i][0]), y = py(p.xy[i][1]);
        // The limit is the frame's edge at 11.6 m, so a stone centred at 11.5 m (y = 687.6) is
        // still drawn.
        if (y > h) continue;  // short of the hog line: outside the picture
        std::snprintf(buf, sizeof buf,
                      "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"%.1f\" fill=\"%s\" stroke=\"#222\" stroke-width=\"1.5\"/>\n"
                      "<text x=\"%.1f\" y=\"%.1f\" font-family=\"sans-serif\" font-size=\"11\" text-anchor=\"middle\" "
                      "fill=\"%s\">%d</text>\n",
                      x, y, 0.145 * kScale, colour == 0 ? "#202020" : "#f2d13a", x, y + 4, colour == 0 ? "#fff" : "#000",
                      i + 1);
        s += buf;
    }
    // The title is joined as a string, not through buf, so its length is not bound by the 512
    // bytes.
    s += "<text x=\"6\" y=\"" + std::to_string(static_cast<int>(h + 17)) +
         "\" font-family=\"sans-serif\" font-size=\"13\" fill=\"#222\">" + escapeXml(title) + "</text>\n</svg>\n";
    return s;
}

}  // namespace Pebbleton::Referee
