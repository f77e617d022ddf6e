/*
 * Appends pairs of byte strings, each pair behind its two lengths, to a temporary file and gives
 * them back by position. Put gathers bytes in out_ and Flush moves them to the end of the file, so
 * a record's position counts flushed and buffered bytes together. Get hands out views into
 * window_, which ReadWindow refills, flushing first so that records still in the buffer can be
 * read too.
 */
#include "formats/po_spool.h"

#include <algorithm>
#include <cstring>

#include "platform/error.h"

namespace sorvane::po {
namespace {

constexpr std::size_t kBuffer = 256 * 1024;

// Lowest byte first, whatever the machine's own order: 0x0102 is stored as 02 01 00 00.
void PutU32(char* to, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) to[i] = static_cast<char>(v >> (8 * i));
}
std::uint32_t GetU32(const char* from) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t{static_cast<unsigned char>(from[i])} << (8 * i);
    return v;
}

}  // namespace

TRecordSpool::TRecordSpool(const std::string& besideFile) : where_(besideFile), out_(kBuffer) {
    std::string why;
    if (!os::CreateTempBeside(besideFile, &temp_, &why))
        ThrowCannotCreate("a temporary file beside " + besideFile, why);
}

TRecordSpool::~TRecordSpool() { os::DiscardTemp(temp_); }

void TRecordSpool::Put(const void* bytes, std::size_t n) {
    const char* from = static_cast<const char*>(bytes);
    while (n > 0) {
        // A full buffer is emptied before the copy, so take is at least 1 and the loop ends.
        if (outUsed_ == out_.size()) Flush();
        const std::size_t take = std::min(n, out_.size() - outUsed_);
        std::memcpy(out_.data() + outUsed_, from, take);
        outUsed_ += take;
        from += take;
        n -= take;
    }
}

void TRecordSpool::Flush() {
    if (outUsed_ == 0) return;
    if (os::WriteAt(temp_.handle, out_.data(), outUsed_, flushed_) != static_cast<std::int64_t>(outUsed_))
        ThrowStreamWrite("a temporary file beside " + where_ + ": " + os::LastErrorText());
    flushed_ += outUsed_;
    outUsed_ = 0;
}

std::uint64_t TRecordSpool::Add(std::string_view a, std::string_view b) {
    if (a.size() > UINT32_MAX || b.size() > UINT32_MAX) ThrowInvalid("A text too long to keep: " + where_);
    // With 100 bytes flushed and 20 buffered the record starts at 120; strings of 3 and 5 bytes
    // put the next one at 136.
    const std::uint64_t at = flushed_ + outUsed_;
    char head[8];
    PutU32(head, static_cast<std::uint32_t>(a.size()));
    PutU32(head + 4, static_cast<std::uint32_t>(b.size()));
    Put(head, sizeof head);
    Put(a.data(), a.size());
    Put(b.data(), b.size());
    return at;
}

void TRecordSpool::ReadWindow(std::uint64_t at, std::size_t n) {
    Flush();
    // Reads a whole buffer ahead where the file has it, so that ascending Gets mostly find their
    // record in the window.
    n = static_cast<std::size_t>(std::min<std::uint64_t>(std::max(n, kBuffer), flushed_ - std::min(at, flushed_)));
    if (window_.size() < n) window_.resize(n);
    std::size_t got = 0;
    while (got < n) {
        const std::int64_t r = os::ReadAt(temp_.handle, window_.data() + got, n - got, at + got);
        if (r <= 0) ThrowStreamRead("a temporary file beside " + where_ + ": " + os::LastErrorText());
        got += static_cast<std::size_t>(r);
    }
    windowAt_ = at;
    windowLength_ = n;
}

void TRecordSpool::Get(std::uint64_t at, std::string_view* a, std::string_view* b) {
    auto within = [&](std::uint64_t n) { return at >= windowAt_ && at + n <= windowAt_ + windowLength_; };
    if (!within(8)) ReadWindow(at, 8);
    const char* head = window_.data() + (at - windowAt_);
    // Held in 64 bits, so that two lengths near 4 GiB add up without wrapping.
    const std::uint64_t la = GetU32(head), lb = GetU32(head + 4);
    if (at + 8 + la + lb > flushed_) ThrowStreamRead("a temporary file beside " + where_ + ": a record past its end");
    if (!within(8 + la + lb)) ReadWindow(at, static_cast<std::size_t>(8 + la + lb));
    const char* body = window_.data() + (at - windowAt_) + 8;
    *a = std::string_view(body, la);
    *b = std::string_view(body + la, lb);
}

}  // namespace sorvane::po
