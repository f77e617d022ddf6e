#include "gui/preview_image.h"

#include <algorithm>
#include <cstring>
#include <exception>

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
    for (int y = 0; y < rgb->Height(); ++y) std::memcpy(out.scanLine(y), rgb->Row(y), rgb->RowBytes());
    return out;
}

QImage Thumbnail(const QImage& image, int side) {
    if (image.isNull() || (image.width() <= side && image.height() <= side)) return image;
    return image.scaled(side, side, Qt::KeepAspectRatio, Qt::FastTransformation);
}

QString ErrorText(const std::exception& e) { return DisplayText(e.what()); }

}  // namespace sorvane::gui
