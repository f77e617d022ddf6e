#include "platform/error.h"

namespace sorvane {
namespace {

// The innermost context alive on this thread; each links to the one around it.
thread_local const TErrorContext* innermost = nullptr;

std::string WithContext(std::string detail) {
    const std::string context = TErrorContext::Current();
    if (context.empty()) return detail;
    return detail.empty() ? context : context + ": " + detail;
}

}  // namespace

Error::Error(TErrorKind kind, std::string text, std::string detail)
    : kind_(kind), text_(std::move(text)), detail_(WithContext(std::move(detail))),
      full_(detail_.empty() ? text_ : text_ + " (" + detail_ + ")") {}

TErrorContext::TErrorContext(std::string text) : text_(std::move(text)) { Push(); }

TErrorContext::~TErrorContext() { innermost = outer_; }

void TErrorContext::Push() {
    outer_ = innermost;
    innermost = this;
}

std::string TErrorContext::Text() const { return format_ ? format_() : text_; }

std::string TErrorContext::Current() {
    std::string joined;
    for (const TErrorContext* c = innermost; c; c = c->outer_) {
        const std::string text = c->Text();
        if (text.empty()) continue;
        joined = joined.empty() ? text : text + ": " + joined;
    }
    return joined;
}

void ThrowCannotOpen(const std::string& path, const std::string& detail) {
    throw Error(TErrorKind::Open, "Cannot open file " + path, detail);
}

void ThrowCannotCreate(const std::string& path, const std::string& detail) {
    throw Error(TErrorKind::Create, "Cannot create file " + path, detail);
}

void ThrowStreamRead(const std::string& detail) { throw Error(TErrorKind::Read, "Stream read error", detail); }

void ThrowStreamWrite(const std::string& detail) { throw Error(TErrorKind::Write, "Stream write error", detail); }

void ThrowListIndex(std::int64_t index, const std::string& detail) {
    throw Error(TErrorKind::ListIndex, "List index out of bounds (" + std::to_string(index) + ")", detail);
}

void ThrowBitmapInvalid(const std::string& detail) {
    throw Error(TErrorKind::BadImage, "Bitmap image is not valid", detail);
}

void ThrowInvalid(const std::string& message) { throw Error(TErrorKind::Invalid, message); }

}  // namespace sorvane
