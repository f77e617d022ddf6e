#include "formats/lev_copy.h"

#include <algorithm>
#include <cstring>

#include "platform/stream.h"

namespace sorvane::lev {
namespace {

// What the rest of the code found best for copies: the buffer stays in the
// processor's cache between the read and the write.
constexpr std::size_t kBuffer = 256 * 1024;

}  // namespace

TLevelCopy::TLevelCopy(TStream& old, TStream& out, TWanted wanted)
    : old_(old), out_(out), outStart_(out.Position()), same_(wanted.SameAsOld) {
    if (wanted.ReadDigest) read_.emplace();
    if (wanted.WrittenDigest) written_.emplace();
    old_.Seek(0);
}

void TLevelCopy::CopyTo(std::uint64_t offset) { Copy(offset - old_.Position()); }

void TLevelCopy::CopyRest() { Copy(old_.Size() - old_.Position()); }

void TLevelCopy::Copy(std::uint64_t count) {
    // Bytes copied to the offset they came from are equal by themselves;
    // only after a text of another length must they be looked at.
    const bool compare = same_ && out_.Position() - outStart_ != old_.Position();
    if (!read_ && !written_ && !compare) {
        out_.CopyFrom(old_, count);
        return;
    }
    if (buffer_.empty()) buffer_.resize(kBuffer);
    while (count > 0) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), count));
        old_.Read(buffer_.data(), n);
        if (read_) read_->Add(buffer_.data(), n);
        if (compare) Follow(buffer_.data(), n);
        out_.Write(buffer_.data(), n);
        if (written_) written_->Add(buffer_.data(), n);
        count -= n;
    }
}

void TLevelCopy::Replace(std::uint64_t length, std::string_view text) {
    // A range past the end (which the run's checks rule out) is read, to
    // fail as any short read does.
    if (read_ || length > old_.Remaining()) {
        if (buffer_.empty()) buffer_.resize(kBuffer);
        for (std::uint64_t left = length; left > 0;) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), left));
            old_.Read(buffer_.data(), n);
            if (read_) read_->Add(buffer_.data(), n);
            left -= n;
        }
    } else {
        old_.Seek(old_.Position() + length);
    }
    Follow(text.data(), text.size());
    out_.Write(text.data(), text.size());
    if (written_) written_->Add(text.data(), text.size());
}

void TLevelCopy::Follow(const void* bytes, std::size_t n) {
    if (!same_ || n == 0) return;
    const std::uint64_t at = out_.Position() - outStart_;
    if (at > old_.Size() || n > old_.Size() - at) {
        same_ = false;
        return;
    }
    if (other_.empty()) other_.resize(kBuffer);
    const std::uint64_t resume = old_.Position();
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    old_.Seek(at);
    for (std::size_t done = 0; same_ && done < n;) {
        const std::size_t take = std::min(other_.size(), n - done);
        old_.Read(other_.data(), take);
        same_ = std::memcmp(other_.data(), p + done, take) == 0;
        done += take;
    }
    old_.Seek(resume);
}

bool TLevelCopy::SameAsOld() const { return same_ && out_.Position() - outStart_ == old_.Size(); }

}  // namespace sorvane::lev
