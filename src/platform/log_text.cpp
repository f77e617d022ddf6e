#include "platform/log_text.h"

#include <algorithm>
#include <cstring>

namespace sorvane {
namespace {

constexpr std::size_t kBufferSize = std::size_t{1} << 16;

// The first c in [begin, end), or end.
const char* FirstOf(const char* begin, const char* end, char c) {
    const void* found = std::memchr(begin, c, static_cast<std::size_t>(end - begin));
    return found ? static_cast<const char*>(found) : end;
}

}  // namespace

TLogText::TLogText(std::unique_ptr<TStream> stream, std::string name)
    : stream_(std::move(stream)), name_(std::move(name)), buffer_(kBufferSize) {
    stream_->Seek(0);
    // The mark is looked for in the first bytes however the stream hands them.
    char head[3];
    std::size_t got = 0;
    while (got < sizeof head) {
        const std::size_t n = stream_->ReadSome(head + got, sizeof head - got);
        if (n == 0) break;
        got += n;
    }
    utf8Mark_ = got == 3 && std::memcmp(head, "\xEF\xBB\xBF", 3) == 0;
    Seek({utf8Mark_ ? 3u : 0u, 0});
}

std::unique_ptr<TLogText> TLogText::OfText(const std::string& text, std::string name) {
    return std::make_unique<TLogText>(
        std::make_unique<TMemoryStream>(std::vector<std::uint8_t>(text.begin(), text.end())), std::move(name));
}

void TLogText::Seek(const TMark& mark) {
    stream_->Seek(mark.Offset);
    bufferStart_ = mark.Offset;
    at_ = filled_ = 0;
    index_ = mark.Index;
    ended_ = false;
}

bool TLogText::Fill() {
    bufferStart_ += filled_;
    at_ = 0;
    filled_ = stream_->ReadSome(buffer_.data(), buffer_.size());
    return filled_ > 0;
}

int TLogText::Peek() {
    if (ended_) return -1;
    if (at_ == filled_ && !Fill()) return -1;
    const char c = buffer_[at_];
    if (c == '\0') {
        ended_ = true;
        return -1;
    }
    return static_cast<unsigned char>(c);
}

bool TLogText::Next(std::string& line) {
    line.clear();
    if (Peek() < 0) return false;
    while (true) {
        // The bytes up to a line end, zero byte or the buffer's end in one step.
        const char* begin = buffer_.data() + at_;
        const char* stop = FirstOf(begin, buffer_.data() + filled_, '\n');
        stop = FirstOf(begin, stop, '\r');
        stop = FirstOf(begin, stop, '\0');
        line.append(begin, stop);
        at_ += static_cast<std::size_t>(stop - begin);
        const int c = Peek();
        if (c < 0) break;  // the text ends within the line
        if (c == '\r' || c == '\n') {
            ++at_;
            if (c == '\r' && Peek() == '\n') ++at_;
            break;
        }
    }
    ++index_;
    return true;
}

std::int64_t TLogText::Count() {
    if (count_ >= 0) return count_;
    const TMark kept = Mark();
    Seek({utf8Mark_ ? 3u : 0u, 0});
    // Counted as Next reads, without keeping the lines: every LF ends a
    // line, and every CR that no LF follows.
    std::int64_t count = 0;
    bool crLast = false;  // the last byte seen was a CR
    char last = '\n';     // the last byte seen ('\n' before the first)
    while (at_ < filled_ || Fill()) {
        const char* p = buffer_.data() + at_;
        const char* end = buffer_.data() + filled_;
        const char* zero = FirstOf(p, end, '\0');
        if (zero != p) {
            if (crLast && *p != '\n') ++count;
            crLast = false;
            count += std::count(p, zero, '\n');
            for (const char* cr = FirstOf(p, zero, '\r'); cr != zero; cr = FirstOf(cr + 1, zero, '\r')) {
                if (cr + 1 == zero)
                    crLast = true;
                else if (cr[1] != '\n')
                    ++count;
            }
            last = zero[-1];
        }
        at_ = static_cast<std::size_t>(zero - buffer_.data());
        if (zero != end) break;  // the text ends at a zero byte
    }
    if (crLast) ++count;
    // A last line without a line end.
    if (last != '\n' && last != '\r') ++count;
    count_ = count;
    Seek(kept);
    return count_;
}

}  // namespace sorvane
