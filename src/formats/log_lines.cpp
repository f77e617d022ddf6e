/*
 * Reads a log forward line by line and goes back by seeking to a saved mark, from which lines are
 * read and adjusted anew.
 */
#include "formats/log_lines.h"

#include "platform/error.h"
#include "platform/text_format.h"

namespace sorvane {

TLogLines::TLogLines(TLogText& text, TAdjust adjust)
    : text_(text), adjust_(std::move(adjust)), lineMark_(text.Mark()), anchor_(text.Mark()) {}

void TLogLines::Anchor(std::int64_t index) {
    if (index == index_) {
        anchor_ = lineMark_;
    } else if (index == index_ + 1) {
        // Line index_ has been read whole, so the text already stands at the next one's start.
        anchor_ = text_.Mark();
    } else {
        ThrowListIndex(index, "only the line last read (" + Num(index_) + ") or the next can be read again");
    }
}

const std::string* TLogLines::Get(std::int64_t index) {
    if (!atEnd_ && index == index_) return &line_;
    if (index < 0 || index < anchor_.Index)
        ThrowListIndex(index, "the log's lines are read forward from line " + Num(anchor_.Index + 1));
    if (atEnd_ && index >= index_) return nullptr;
    if (index < index_) {
        text_.Seek(anchor_);
        index_ = anchor_.Index - 1;
        atEnd_ = false;
    }
    while (index_ < index) {
        lineMark_ = text_.Mark();
        if (!text_.Next(line_)) {
            atEnd_ = true;
            // One past the last line, so later calls from here on return nullptr without reading.
            index_ = text_.Mark().Index;
            return nullptr;
        }
        index_ = lineMark_.Index;
        if (adjust_) adjust_(line_);
    }
    return &line_;
}

}  // namespace sorvane
