// The level text finder on any bytes: every text found lies inside the
// input, in ascending order without overlap, holds only printable bytes and
// does not end in a blank; feeding the bytes in pieces finds the same texts;
// the txh line of each piece reads back as the same range and text. The
// first input byte chooses the minimum length and the piece size.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "formats/lev_texts.h"
#include "formats/log_reader.h"

using namespace sorvane;

namespace {

[[noreturn]] void Fail(const char* what, std::uint64_t offset) {
    std::fprintf(stderr, "%s (offset %llu)\n", what, static_cast<unsigned long long>(offset));
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t minLength = 1 + (data[0] & 0x0F);
    const std::size_t piece = 1 + (data[0] >> 4) * 7;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

    const std::vector<lev::TTextRange> texts = lev::FindTexts(input, minLength);
    std::uint64_t previousEnd = 0;
    for (const lev::TTextRange& t : texts) {
        if (t.Length == 0 || t.Offset + t.Length > input.size()) Fail("text outside the input", t.Offset);
        if (t.Offset < previousEnd) Fail("texts overlap or descend", t.Offset);
        if (t.Length < minLength) Fail("text shorter than the minimum", t.Offset);
        previousEnd = t.Offset + t.Length;
        const std::string_view bytes = input.substr(t.Offset, t.Length);
        for (const char c : bytes)
            if (!lev::IsPrintable1252(static_cast<std::uint8_t>(c))) Fail("unprintable byte in a text", t.Offset);
        if (bytes.back() == ' ') Fail("text ends in a blank", t.Offset);

        for (const lev::TTextRange& p : lev::SplitForTxh(bytes, t.Offset)) {
            if (p.Length == 0 || p.Length > lev::kMaxTxhLength || p.Offset < t.Offset ||
                p.Offset + p.Length > t.Offset + t.Length)
                Fail("txh piece outside its text", p.Offset);
            const std::string_view text = input.substr(p.Offset, p.Length);
            const std::string line = lev::TxhLineOf(p.Offset, p.Length, text);
            const auto range = logs::ParseTxhRange(line, nullptr);
            if (!range || range->Offset != p.Offset || range->Length != p.Length) Fail("txh line misread", p.Offset);
            if (logs::TxhText(line) != text) Fail("txh text does not come back", p.Offset);
        }
    }

    std::vector<lev::TTextRange> pieced;
    lev::TTextFinder finder(minLength, [&](const lev::TFoundText& t) { pieced.push_back({t.Offset, t.Bytes.size()}); });
    for (std::size_t at = 0; at < input.size(); at += piece)
        finder.Feed(reinterpret_cast<const std::uint8_t*>(input.data()) + at, std::min(piece, input.size() - at));
    finder.Finish();
    if (pieced != texts) Fail("pieces find other texts", 0);
    return 0;
}
