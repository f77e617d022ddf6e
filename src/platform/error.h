// The one error type of the core. Its text is one of the platform's fixed
// messages ("Cannot open file %s", "Stream read error", ...); the detail says
// where it happened (file, offset, range) for people reading the message, and
// the kind says what went wrong for code that must tell errors apart.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

namespace sorvane {

enum class TErrorKind : std::uint8_t {
    Open,       // "Cannot open file %s"
    Create,     // "Cannot create file %s"
    Read,       // "Stream read error"
    Write,      // "Stream write error"
    ListIndex,  // "List index out of bounds (%d)"
    BadImage,   // "Bitmap image is not valid"
    Invalid,    // our own messages: malformed input, failed checks
    Stopped,    // a run ended at the user's request
};

class Error : public std::exception {
public:
    Error(TErrorKind kind, std::string text, std::string detail = {});
    // An error of our own.
    explicit Error(std::string text, std::string detail = {}) : Error(TErrorKind::Invalid, std::move(text), std::move(detail)) {}

    TErrorKind Kind() const noexcept { return kind_; }
    // The platform message exactly, e.g. "Cannot open file C:\x.tbv".
    const std::string& Text() const noexcept { return text_; }
    // Where and why, e.g. "intro.tbv: 28 bytes at offset 100, file has 120".
    const std::string& Detail() const noexcept { return detail_; }
    // Text, then the detail in parentheses when there is one.
    const char* what() const noexcept override { return full_.c_str(); }

private:
    TErrorKind kind_;
    std::string text_;
    std::string detail_;
    std::string full_;
};

// The platform's messages.
[[noreturn]] void ThrowCannotOpen(const std::string& path, const std::string& detail = {});
[[noreturn]] void ThrowCannotCreate(const std::string& path, const std::string& detail = {});
[[noreturn]] void ThrowStreamRead(const std::string& detail = {});
[[noreturn]] void ThrowStreamWrite(const std::string& detail = {});
[[noreturn]] void ThrowListIndex(std::int64_t index, const std::string& detail = {});
[[noreturn]] void ThrowBitmapInvalid(const std::string& detail = {});
// Errors of our own, for input the platform texts do not cover.
[[noreturn]] void ThrowInvalid(const std::string& message);

}  // namespace sorvane
