#include "platform/error.h"

namespace sorvane {

Error::Error(std::string text, std::string detail)
    : text_(std::move(text)), detail_(std::move(detail)),
      full_(detail_.empty() ? text_ : text_ + " (" + detail_ + ")") {}

void ThrowCannotOpen(const std::string& path, const std::string& detail) {
    throw Error("Cannot open file " + path, detail);
}

void ThrowCannotCreate(const std::string& path, const std::string& detail) {
    throw Error("Cannot create file " + path, detail);
}

void ThrowStreamRead(const std::string& detail) { throw Error("Stream read error", detail); }

void ThrowStreamWrite(const std::string& detail) { throw Error("Stream write error", detail); }

void ThrowListIndex(std::int64_t index, const std::string& detail) {
    throw Error("List index out of bounds (" + std::to_string(index) + ")", detail);
}

void ThrowBitmapInvalid(const std::string& detail) {
    throw Error("Bitmap image is not valid", detail);
}

void ThrowInvalid(const std::string& message) { throw Error(message); }

}  // namespace sorvane
