#include "formats/tbf_sheet_colours.h"
#include "platform/text_format.h"

#include <algorithm>
#include <limits>

namespace sorvane::tbf {

namespace {

int Distance(TColor a, TColor b) {
    const int dr = int{a.r} - b.r, dg = int{a.g} - b.g, db = int{a.b} - b.b;
    return dr * dr + dg * dg + db * db;
}

bool IsMark(TColor c) { return c == kSheetRed || c == kSheetBlue || c == kSheetBlack; }

// The entry of the sheet's table a mark colour goes into: one holding it
// already, else one whose colour a lower entry holds too, else the entry of
// the value whose colour lies nearest another; that value and those drawn
// with it move to the nearest entry left.
std::uint8_t PlaceMark(TSheetColours& c, TColor mark, std::vector<bool>& taken, std::vector<int>& targets) {
    for (int u = 0; u < 256; ++u)
        if (c.Table[std::size_t(u)] == mark && (taken[std::size_t(u)] || c.Drawn[std::size_t(u)] == u)) {
            taken[std::size_t(u)] = true;
            return static_cast<std::uint8_t>(u);
        }
    auto used = [&](int u) {
        return taken[std::size_t(u)] ||
               std::any_of(c.Drawn.begin(), c.Drawn.end(), [u](std::uint8_t d) { return d == u; });
    };
    for (int u = 255; u >= 0; --u)
        if (!used(u)) {
            c.Table[std::size_t(u)] = mark;
            taken[std::size_t(u)] = true;
            return static_cast<std::uint8_t>(u);
        }
    int victim = -1, target = -1, best = std::numeric_limits<int>::max();
    for (int w = 255; w >= 0; --w) {
        if (taken[std::size_t(w)] || IsMark(c.Table[std::size_t(w)]) ||
            std::find(targets.begin(), targets.end(), w) != targets.end())
            continue;
        for (int n = 0; n < 256; ++n) {
            if (n == w || taken[std::size_t(n)] || !used(n) || IsMark(c.Table[std::size_t(n)])) continue;
            const int d = Distance(c.Table[std::size_t(w)], c.Table[std::size_t(n)]);
            if (d < best) best = d, victim = w, target = n;
        }
    }
    for (auto& d : c.Drawn)
        if (d == victim) d = static_cast<std::uint8_t>(target);
    c.Table[std::size_t(victim)] = mark;
    taken[std::size_t(victim)] = true;
    targets.push_back(target);
    return static_cast<std::uint8_t>(victim);
}

}  // namespace

TSheetColours MakeSheetColours(const TPalette& act) {
    TSheetColours c;
    c.Table.assign(256, kSheetBlack);
    std::copy_n(act.begin(), std::min<std::size_t>(act.size(), 256), c.Table.begin());
    for (int v = 0; v < 256; ++v) {
        int u = 0;
        while (c.Table[std::size_t(u)] != c.Table[std::size_t(v)]) ++u;
        c.Drawn[std::size_t(v)] = static_cast<std::uint8_t>(u);
    }
    std::vector<bool> taken(256, false);  // entries given to a mark colour
    std::vector<int> targets;             // entries that took in a value giving up its own
    c.Red = PlaceMark(c, kSheetRed, taken, targets);
    c.Blue = PlaceMark(c, kSheetBlue, taken, targets);
    PlaceMark(c, kSheetBlack, taken, targets);

    std::sort(targets.begin(), targets.end());
    targets.erase(std::unique(targets.begin(), targets.end()), targets.end());
    for (int e : targets) {
        // First the entry's own value, the one insertion reads its colour as.
        std::vector<int> group{e};
        for (int v = 0; v < 256; ++v)
            if (v != e && c.Drawn[std::size_t(v)] == e) group.push_back(v);
        c.Shared.push_back(group);
    }
    return c;
}

std::string SharedColoursNote(const TSheetColours& c, const std::string& sheetName) {
    if (c.Shared.empty()) return "";
    std::string list;
    for (const std::vector<int>& g : c.Shared) {
        std::string item;
        for (int v : g) item += (item.empty() ? "" : " = ") + Num(v);
        list += (list.empty() ? "" : "; ") + item;
    }
    return sheetName + ": the palette has 256 different colours, so to make room for the cell red, the background "
                       "blue and black these glyph values share a colour: " + list +
           ". Untouched pixels keep their values; a pixel drawn in a shared colour takes the first value named.";
}

}  // namespace sorvane::tbf
