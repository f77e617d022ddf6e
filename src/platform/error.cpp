/*
 * Builds the error object and raises it: each Throw function picks a kind and a text, hands over
 * any detail and never returns to its caller.
 */
#include "platform/error.h"

#include "platform/text_format.h"

namespace sorvane {

// Members initialise in their declared order, so text_ and detail_ are filled before full_ reads
// them; the moved-from parameters must not be used there. "Stream read error" with detail "offset
// 8" gives "Stream read error (offset 8)".
Error::Error(TErrorKind kind, std::string text, std::string detail)
    : kind_(kind), text_(std::move(text)), detail_(std::move(detail)),
      full_(detail_.empty() ? text_ : text_ + " (" + detail_ + ")") {}

void ThrowCannotOpen(const std::string& path, const std::string& detail) {
    throw Error(TErrorKind::Open, "Cannot open file " + path, detail);
}

void ThrowCannotCreate(const std::string& path, const std::string& detail) {
    throw Error(TErrorKind::Create, "Cannot create file " + path, detail);
}

void ThrowStreamRead(const std::string& detail) { throw Error(TErrorKind::Read, "Stream read error", detail); }

void ThrowStreamWrite(const std::string& detail) { throw Error(TErrorKind::Write, "Stream write error", detail); }

void ThrowListIndex(std::int64_t index, const std::string& detail) {
    throw Error(TErrorKind::ListIndex, "List index out of bounds (" + Num(index) + ")", detail);
}

void ThrowBitmapInvalid(const std::string& detail) {
    throw Error(TErrorKind::BadImage, "Bitmap image is not valid", detail);
}

void ThrowInvalid(const std::string& message) { throw Error(TErrorKind::Invalid, message); }

}  // namespace sorvane
