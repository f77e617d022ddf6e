// The one error type of the core. Its text is one of the platform's fixed
// messages ("Cannot open file %s", "Stream read error", ...); the detail says
// where it happened (file, offset, range) for people reading the message, and
// the kind says what went wrong for code that must tell errors apart.
#pragma once

#include <concepts>
#include <cstdint>
#include <exception>
#include <functional>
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
    // The detail is prefixed with the text of every TErrorContext alive on
    // this thread, outermost first.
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

// While alive, names where the current thread is working ("frame 3 of
// hero.tbb"); any Error built meanwhile gets it in front of its detail. The
// text is formatted only when an error is built, so a context costs little on
// paths that do not fail. Contexts nest and must be destroyed in reverse order
// of creation (use them as scoped locals).
class TErrorContext {
public:
    explicit TErrorContext(std::string text);
    template <class F>
        requires std::invocable<F&> && std::convertible_to<std::invoke_result_t<F&>, std::string>
    explicit TErrorContext(F format) : format_(std::move(format)) {
        Push();
    }
    ~TErrorContext();
    TErrorContext(const TErrorContext&) = delete;
    TErrorContext& operator=(const TErrorContext&) = delete;

    std::string Text() const;
    // "outer: inner" of the contexts alive on this thread; "" when none.
    static std::string Current();

private:
    void Push();

    std::string text_;
    std::function<std::string()> format_;
    const TErrorContext* outer_ = nullptr;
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
