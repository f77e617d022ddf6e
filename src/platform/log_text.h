// The lines of a text file read forward through a fixed buffer, so that a
// log of any size takes the memory of its longest line. The line rules are
// TStringList's: lines end at CR LF, a lone CR or a lone LF; the text ends
// at the first zero byte; a final line end starts no empty line; a UTF-8
// byte-order mark at the start is no part of the first line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/stream.h"

namespace sorvane {

class TLogText {
public:
    // Where a line starts: the byte after the line end before it, and its index.
    struct TMark {
        std::uint64_t Offset = 0;
        std::int64_t Index = 0;
    };

    // Reads `stream` from its start; `name` names it in messages.
    TLogText(std::unique_ptr<TStream> stream, std::string name);
    // The text of a string (tests, small built logs).
    static std::unique_ptr<TLogText> OfText(const std::string& text, std::string name);

    // The next line into *line; false at the end of the text.
    bool Next(std::string& line);
    // Where the line Next reads next starts.
    TMark Mark() const { return {bufferStart_ + at_, index_}; }
    // Reading goes on from a mark taken before.
    void Seek(const TMark& mark);
    // The number of lines, counted once through the whole text (the reading
    // place is kept).
    std::int64_t Count();
    // The text began with the UTF-8 byte-order mark: it is UTF-8.
    bool StartsWithUtf8Mark() const { return utf8Mark_; }
    const std::string& Name() const { return name_; }

private:
    // The next byte, or -1 at the end of the text (the stream's end or a zero byte).
    int Peek();
    bool Fill();

    std::unique_ptr<TStream> stream_;
    std::string name_;
    std::vector<char> buffer_;
    std::uint64_t bufferStart_ = 0;  // offset of buffer_[0] in the stream
    std::size_t at_ = 0, filled_ = 0;
    std::int64_t index_ = 0;
    bool ended_ = false;  // a zero byte was met
    bool utf8Mark_ = false;
    std::int64_t count_ = -1;
};

}  // namespace sorvane
