/*
 * Copies the program's own images into Qt images, fits those into square thumbnails and turns
 * exceptions into display text. A null image still gives a full grey thumbnail, so callers can
 * cache and draw the result either way.
 */
#include "gui/preview_image.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include <QPainter>

#include "gui/display_text.h"

namespace sorvane::gui {

QImage ToQImage(const TImage& image) {
    if (image.Width() <= 0 || image.Height() <= 0) return {};
    const TImage* rgb = &image;
    TImage wide;
    if (image.PixelFormat() != TPixelFormat::pf24bit) {
        wide = TImage(TPixelFormat::pf24bit, image.Width(), image.Height());
        wide.Draw(0, 0, image);
        rgb = &wide;
    }
    QImage out(rgb->Width(), rgb->Height(), QImage::Format_BGR888);
    // Copied row by row because QImage pads its lines to a multiple of 4 bytes: a width of 5 takes
    // 15 bytes of a 16-byte line.
    for (int y = 0; y < rgb->Height(); ++y) std::memcpy(out.scanLine(y), rgb->Row(y), rgb->RowBytes());
    return out;
}

QImage Thumbnail(const QImage& image, int side) {
    QImage canvas(side, side, QImage::Format_RGB32);
    canvas.fill(QColor(0xd8, 0xd8, 0xd8));
    if (image.isNull()) return canvas;
    // Small frames grow by whole steps so their pixels stay sharp; large ones shrink to fit.
    const int longest = std::max(image.width(), image.height());
    // With side 64, a longest side of 20 is scaled by 3 to 60, one of 40 is kept, and 100 x 50
    // shrinks to 64 x 32.
    const QImage fitted = longest <= side / 2
                              ? image.scaled(image.width() * (side / longest), image.height() * (side / longest))
                              : longest > side ? image.scaled(side, side, Qt::KeepAspectRatio, Qt::FastTransformation)
                                               : image;
    QPainter painter(&canvas);
    painter.drawImage((side - fitted.width()) / 2, (side - fitted.height()) / 2, fitted);
    return canvas;
}

QString ErrorText(const std::exception& e) { return DisplayText(e.what()); }

}  // namespace sorvane::gui
