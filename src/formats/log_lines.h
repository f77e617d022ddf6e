// The lines of the log being replayed as the interpreter and the inserters
// see them: read forward from the log's text, each adjusted as it is read
// (moved folders relocated), with one place to go back to: the first line
// of the block being handled, so that a block's lines can be looked over
// before they are used. Only the line last read is held.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/log_text.h"

namespace sorvane {

class TLogLines {
public:
    using TAdjust = std::function<void(std::string& line)>;
    explicit TLogLines(TLogText& text, TAdjust adjust = {});

    // Line `index` (from 0), or nullptr past the log's end. Valid until the
    // next call. An index before the one last read goes back to the anchor,
    // and one before the anchor is a fault of the caller ("List index out of
    // bounds").
    const std::string* Get(std::int64_t index);
    // Lines from `index` on can be read again; `index` is the line last read
    // or the one after it.
    void Anchor(std::int64_t index);
    // The lines of the whole log.
    std::int64_t Count() { return text_.Count(); }
    TLogText& Text() { return text_; }

private:
    TLogText& text_;
    TAdjust adjust_;
    std::string line_;
    std::int64_t index_ = -1;  // the line in line_; -1 for none
    TLogText::TMark lineMark_;  // where line_ starts
    TLogText::TMark anchor_;
    bool atEnd_ = false;
};

}  // namespace sorvane
