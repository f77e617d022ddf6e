/*
 * Fills lines greedily: a word joins the current line while it still fits after a space, otherwise
 * it opens a new indented line.
 */
#include "app/word_fill.h"

#include <algorithm>

namespace sorvane {

std::string FillWords(const std::string& text, std::size_t width, const std::string& first, const std::string& indent) {
    std::string out = first;
    std::size_t lineLength = first.size();
    bool lineEmpty = true;
    std::size_t at = 0;
    while (at < text.size()) {
        // After the last space find gives npos; min caps it at the text's end, so at passes the
        // end and the loop stops.
        const std::size_t end = std::min(text.find(' ', at), text.size());
        const std::string word = text.substr(at, end - at);
        at = end + 1;
        if (!lineEmpty && lineLength + 1 + word.size() > width) {
            out += "\n" + indent;
            lineLength = indent.size();
            lineEmpty = true;
        }
        if (!lineEmpty) {
            out += ' ';
            ++lineLength;
        }
        out += word;
        lineLength += word.size();
        lineEmpty = false;
    }
    return out + "\n";
}

}  // namespace sorvane
