// Small pieces the preview windows share: images of the core library shown
// as QImage, and the limits that keep a damaged file from costing much.
#pragma once

#include <cstdint>

#include <QImage>
#include <QString>

#include "imaging/image.h"

namespace sorvane::gui {

// Frames and glyphs larger than this are described, not drawn: a damaged
// record may claim a size no preview needs to allocate.
inline constexpr std::uint64_t kMaxPreviewPixels = 4096u * 4096u;

// The image in 24 bits, colours as the image's palette gives them.
QImage ToQImage(const TImage& image);

// A side x side square with the image centred on grey: shrunk to fit when
// larger, grown by whole steps when much smaller.
QImage Thumbnail(const QImage& image, int side);

// The text of an error of the core library (or any other exception).
QString ErrorText(const std::exception& e);

}  // namespace sorvane::gui
