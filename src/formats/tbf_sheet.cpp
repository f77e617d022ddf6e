/*
 * Paints glyphs 192 to 255 into bands of one 8-bit sheet, and reads an edited band back by
 * comparing it pixel by pixel with that painting. PaintSheet can record which glyph shows at each
 * pixel and with what value; ReadEditedBand relies on that record, so the drawn sheet must be
 * painted with withOwners set and with the same pitch. The two line functions then describe the
 * old and new records for the results.
 */
#include "formats/tbf_sheet.h"

#include <algorithm>
#include <cstdio>

#include "formats/tbf.h"
#include "formats/tbf_sheet_colours.h"
#include "imaging/palette.h"
#include "platform/text_format.h"

namespace sorvane::tbf {

namespace {

// Uses the width of the sheet passed in. Owner and Value are laid out by the drawn sheet, so index
// them with that one, not with an edited sheet that may be wider.
std::size_t At(const TImage& sheet, int x, int y) {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(sheet.Width()) + static_cast<std::size_t>(x);
}

std::string CodeHex(int code) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02X", code);
    return buf;
}

std::string Size(int w, int h) { return Num(w) + " \xC3\x97 " + Num(h); }

}  // namespace

TSheetPaint PaintSheet(TFontReader& reader, const TPalette& act, TSheetStyle style, int width, int height,
                       int pitch, bool withOwners, const std::function<void()>& step) {
    const TSheetColours colours = MakeSheetColours(act);
    const bool exact = style == TSheetStyle::Exact;
    TSheetPaint p;
    // The halftone style draws in 24 bits first and converts at the end, as
    // version-1 sheets were made.
    TImage canvas(exact ? TPixelFormat::pf8bit : TPixelFormat::pf24bit, width, height);
    if (exact) {
        canvas.SetPalette(colours.Table);
        for (int y = 0; y < height; ++y) std::fill_n(canvas.Row(y), width, colours.Blue);
    } else {
        canvas.FillRect(0, 0, width, height, kSheetBlue);
    }
    if (withOwners) {
        // A byte is enough, since owners run from 0 to 64.
        p.Owner.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
        p.Value.assign(p.Owner.size(), 0);
    }
    // Later calls overwrite earlier ones, so Owner and Value describe the image that shows on top.
    // Owner 0 means cell, whose value is ignored for the colour.
    auto put = [&](int x, int y, int owner, std::uint8_t value) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        // Several values may share one table entry through Drawn, so the raw value is kept in
        // Value as well; the colour alone could not give it back.
        if (exact) canvas.Row(y)[x] = owner ? colours.Drawn[value] : colours.Red;
        else canvas.SetPixelColor(x, y, owner ? act[value] : kSheetRed);
        if (!withOwners) return;
        p.Owner[At(canvas, x, y)] = static_cast<std::uint8_t>(owner);
        p.Value[At(canvas, x, y)] = value;
    };
    for (int k = 0; k < kSheetGlyphs; ++k) {
        const int c = kFirstSheetGlyph + k;
        const TGlyphRecord g = reader.Glyph(c);
        // The reader reuses this buffer, so the image must be drawn before the next ReadImage
        // call.
        const std::vector<std::uint8_t>& image = reader.ReadImage(c);
        const int top = k * pitch;
        for (int y = 0; y < std::min<int>(g.CellHeight, height - top); ++y)
            for (int x = 0; x < std::min<int>(g.CellWidth, width); ++x) put(x, top + y, 0, 0);
        // The image goes over its cell, zeros included, so a pixel of value 0 is owned too. An
        // image may hang into the next band, where the next glyph then paints over it.
        for (int y = 0; y < g.Height && top + g.YOffset + y < height; ++y)
            for (int x = 0; x < g.Width && g.XOffset + x < width; ++x)
                put(g.XOffset + x, top + g.YOffset + y, k + 1, image[std::size_t(y) * g.Width + std::size_t(x)]);
        if (step) step();
    }
    if (exact) {
        p.Sheet = std::move(canvas);
    } else {
        p.Sheet = TImage(TPixelFormat::pf8bit, width, height);
        // Owner and Value were filled before this conversion, so colours that merge here do not
        // affect them.
        p.Sheet.Draw(0, 0, canvas);
    }
    return p;
}

TBandEdit ReadEditedBand(const TImage& sheet, const TSheetPaint& drawn, int band, int pitch,
                         const TGlyphRecord& old, TColorToIndex& toValue) {
    // With pitch 20, band 5 starts at row 100; a sheet 110 rows high leaves it 10 rows, and one of
    // 100 or fewer leaves none.
    const int top = band * pitch;
    const int rows = std::max(0, std::min(pitch, sheet.Height() - top));
    const int width = sheet.Width();
    // -1: no ink; otherwise the pixel's value.
    std::vector<int> ink(static_cast<std::size_t>(rows) * static_cast<std::size_t>(width), -1);
    TBandEdit e;
    // The ink box is half-open and starts inside out, so a band without ink is recognised by right
    // <= left.
    int left = width, right = 0, first = rows, last = 0;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < width; ++x) {
            const TColor seen = sheet.PixelColor(x, top + y);
            // Past the sheet as drawn (a canvas made larger) lies background.
            const bool inDrawn = x < drawn.Sheet.Width() && top + y < drawn.Sheet.Height();
            const TColor expected = inDrawn ? drawn.Sheet.PixelColor(x, top + y) : kSheetBlue;
            // An overhanging image from another band has a different owner, so its untouched
            // pixels are not taken as this glyph's ink.
            const bool owned = inDrawn && drawn.Owner[At(drawn.Sheet, x, top + y)] == band + 1;
            // New ink stays out of the band's last row, so no cell can grow
            // past the band pitch the record was made for; a change there
            // counts only where it covers the glyph's own image.
            const bool lastRow = y == pitch - 1;
            int value = -1;
            // An untouched pixel takes its recorded value, so values 7 and 9 drawn in the same
            // colour still come back as 7 and 9.
            if (expected == seen) {
                if (owned) value = drawn.Value[At(drawn.Sheet, x, top + y)];
            } else if (!lastRow || owned) {
                // Counted before the ink test, so painting a pixel red, blue or black counts as a
                // change although it removes ink.
                ++e.Changed;
                if (!lastRow && seen != kSheetBlack && seen != kSheetRed && seen != kSheetBlue)
                    value = static_cast<int>(toValue.Index(seen));
            }
            // Value 0 passes as ink, so untouched zero pixels at an image's edge keep the box from
            // shrinking.
            if (value < 0) continue;
            ink[std::size_t(y) * std::size_t(width) + std::size_t(x)] = value;
            left = std::min(left, x);
            right = std::max(right, x + 1);
            first = std::min(first, y);
            last = std::max(last, y + 1);
        }
    }
    e.Glyph = old;
    if (right <= left || last <= first) {
        e.Glyph.Width = 0;
        e.Glyph.Height = 0;
        return e;
    }
    // Ink in columns 2 to 6 gives left 2 and right 7, hence offset 2 and width 5.
    e.Glyph.XOffset = static_cast<std::uint16_t>(left);
    e.Glyph.YOffset = static_cast<std::uint16_t>(first);
    e.Glyph.Width = static_cast<std::uint16_t>(right - left);
    e.Glyph.Height = static_cast<std::uint16_t>(last - first);
    // A cell grows to hold new ink; an image that already reached past its
    // cell, as fonts may have, does not make it grow.
    const int reachX = std::max<int>(old.CellWidth, old.XOffset + old.Width);
    const int reachY = std::max<int>(old.CellHeight, old.YOffset + old.Height);
    // With cell width 9, offset 2 and width 10 the old reach is 12: ink ending at 12 keeps the
    // cell at 9, ink ending at 13 makes it 13.
    if (right > reachX) e.Glyph.CellWidth = static_cast<std::uint16_t>(right);
    if (last > reachY) e.Glyph.CellHeight = static_cast<std::uint16_t>(last);
    e.Image.reserve(std::size_t{e.Glyph.Width} * e.Glyph.Height);
    for (int y = first; y < last; ++y)
        for (int x = left; x < right; ++x) {
            const int v = ink[std::size_t(y) * std::size_t(width) + std::size_t(x)];
            e.Image.push_back(static_cast<std::uint8_t>(v < 0 ? 0 : v));
        }
    return e;
}

std::string EditedGlyphLine(int code, const TGlyphRecord& old, const TBandEdit& edit) {
    const TGlyphRecord& g = edit.Glyph;
    std::string line = "glyph " + CodeHex(code) + ": " + Pixels(edit.Changed) + " changed";
    if (g.Width == 0 || g.Height == 0) {
        line += "; no ink left, the glyph is blank";
    } else if (g.XOffset != old.XOffset || g.YOffset != old.YOffset || g.Width != old.Width ||
               g.Height != old.Height) {
        line += "; image " + Size(g.Width, g.Height) + " at " + Num(g.XOffset) + ", " +
                Num(g.YOffset) + " (was " + Size(old.Width, old.Height) + " at " +
                Num(old.XOffset) + ", " + Num(old.YOffset) + ")";
    }
    if (g.CellWidth == old.CellWidth && g.CellHeight == old.CellHeight)
        line += "; cell " + Size(g.CellWidth, g.CellHeight) + " kept";
    else
        line += "; cell grew from " + Size(old.CellWidth, old.CellHeight) + " to " + Size(g.CellWidth, g.CellHeight) +
                " to hold the ink";
    return line;
}

std::string InkPlacedGlyphLine(int code, const TGlyphRecord& old, const TGlyphRecord& now) {
    TGlyphRecord a = old, b = now;
    // DataEnd also moves when an earlier glyph's image changes size, so it is left out of the
    // comparison.
    a.DataEnd = b.DataEnd = 0;
    if (a == b) return "";
    if (now.Width == 0 || now.Height == 0)
        return "glyph " + CodeHex(code) + ": no ink in its band (no record beside the sheet), the glyph is blank; cell " +
               Size(now.CellWidth, now.CellHeight) + " kept";
    std::string line = "glyph " + CodeHex(code) + ": placed by its ink (no record beside the sheet): image " +
                       Size(now.Width, now.Height) + " at " + Num(now.XOffset) + ", " +
                       Num(now.YOffset);
    if (now.CellWidth != old.CellWidth)
        line += "; cell " + Size(now.CellWidth, now.CellHeight) + " (was " + Size(old.CellWidth, old.CellHeight) + ")";
    else
        line += "; cell " + Size(now.CellWidth, now.CellHeight) + " kept";
    return line;
}

}  // namespace sorvane::tbf
