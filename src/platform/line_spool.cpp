/*
 * Collects lines in a buffer that spills into a temporary file, then writes them out between the
 * lines of a list. A position is written_ + buffered_, so a segment's bounds are known before its
 * bytes reach the file. BeginSegment must come before the first Add, and anchors must not
 * decrease: CutTo drops segments from the back only, and Merge passes over them once from the
 * front.
 */
#include "platform/line_spool.h"

#include <algorithm>
#include <cstring>

#include "platform/error.h"

namespace sorvane {
namespace {

constexpr std::size_t kBufferSize = std::size_t{1} << 20;

}  // namespace

TLineSpool::TLineSpool(const std::string& besideFile) : where_(besideFile), buffer_(kBufferSize) {
    std::string why;
    if (!os::CreateTempBeside(besideFile + ".lines", &temp_, &why))
        ThrowCannotCreate(besideFile, "a temporary file for its lines: " + why);
}

TLineSpool::TLineSpool(const TOpenFolder& folder, const std::string& name, const std::string& besideFile)
    : where_(besideFile), buffer_(kBufferSize) {
    // Preset for a folder that is not open, since CreateTempIn is then not called and cannot give
    // a reason.
    std::string why = "its folder could not be opened";
    if (!folder.IsOpen() || !os::CreateTempIn(folder.Handle(), name + ".lines", &temp_, &why))
        ThrowCannotCreate(besideFile, "a temporary file for its lines: " + why);
}

TLineSpool::~TLineSpool() { os::DiscardTemp(temp_); }

void TLineSpool::BeginSegment(std::size_t anchor) {
    const std::uint64_t at = written_ + buffered_;
    // Begins empty; each Add moves End forward.
    segments_.push_back({anchor, at, at});
}

void TLineSpool::Add(std::string_view head, std::string_view text) {
    Put(head);
    Put(text);
    Put("\r\n");
    segments_.back().End = written_ + buffered_;
}

void TLineSpool::Put(std::string_view bytes) {
    if (bytes.size() > buffer_.size() - buffered_) Flush();
    // A piece larger than the whole buffer goes straight to the file. The flush above has emptied
    // the buffer, so written_ is the right offset and the order of bytes holds.
    if (bytes.size() > buffer_.size()) {
        if (os::WriteAt(temp_.handle, bytes.data(), bytes.size(), written_) != static_cast<std::int64_t>(bytes.size()))
            ThrowStreamWrite("the temporary lines of " + where_);
        written_ += bytes.size();
        return;
    }
    std::memcpy(buffer_.data() + buffered_, bytes.data(), bytes.size());
    buffered_ += bytes.size();
}

void TLineSpool::Flush() {
    std::size_t done = 0;
    while (done < buffered_) {
        const std::int64_t n = os::WriteAt(temp_.handle, buffer_.data() + done, buffered_ - done, written_ + done);
        if (n <= 0) ThrowStreamWrite("the temporary lines of " + where_ + " (is the disk full?)");
        // A short write is continued from where it stopped. The counters change only after the
        // loop, so they stay as they were if a write fails.
        done += static_cast<std::size_t>(n);
    }
    written_ += buffered_;
    buffered_ = 0;
}

void TLineSpool::CutTo(std::size_t count) {
    // A segment anchored exactly at count follows the last kept line and stays. With written_ 1000
    // and buffered_ 200, dropping a segment that begins at 1050 leaves 50 buffered bytes; dropping
    // one that begins at 900 empties the buffer and cuts the file to 900.
    while (!segments_.empty() && segments_.back().Anchor > count) {
        const std::uint64_t begin = segments_.back().Begin;
        segments_.pop_back();
        if (begin >= written_) {
            buffered_ = static_cast<std::size_t>(begin - written_);
        } else {
            buffered_ = 0;
            written_ = begin;
            os::Truncate(temp_.handle, begin);
        }
    }
}

template <class WriteLines>
void TLineSpool::Merge(std::size_t count, WriteLines writeLines, TStream& out) {
    // Puts all segment bytes into the file and frees the buffer, which the reads below reuse.
    Flush();
    std::size_t next = 0;  // the next segment
    auto segmentsAt = [&](std::size_t anchor) {
        for (; next < segments_.size() && segments_[next].Anchor <= anchor; ++next) {
            for (std::uint64_t at = segments_[next].Begin; at < segments_[next].End;) {
                const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), segments_[next].End - at));
                const std::int64_t n = os::ReadAt(temp_.handle, buffer_.data(), want, at);
                if (n <= 0) ThrowStreamRead("the temporary lines of " + where_);
                out.Write(buffer_.data(), static_cast<std::size_t>(n));
                at += static_cast<std::uint64_t>(n);
            }
        }
    };
    // The held lines go in runs up to the next segment's anchor.
    std::size_t line = 0;
    while (line < count) {
        segmentsAt(line);
        const std::size_t until = next < segments_.size() ? std::min(count, std::max(segments_[next].Anchor, line + 1)) : count;
        writeLines(line, until);
        line = until;
    }
    // Segments anchored at the end follow the last line; with an empty list this call writes those
    // at anchor 0.
    segmentsAt(count);
}

void TLineSpool::WriteMerged(const std::vector<std::string>& lines, TStream& out) {
    Merge(lines.size(), [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            out.Write(lines[i].data(), lines[i].size());
            out.Write("\r\n", 2);
        }
    }, out);
}

void TLineSpool::WriteMerged(const TLineStore& lines, TStream& out) {
    Merge(lines.Count(), [&](std::size_t from, std::size_t to) { lines.Write(out, from, to); }, out);
}

}  // namespace sorvane
