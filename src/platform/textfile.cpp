/*
 * Keeps a text as a list of byte lines and moves it to and from files. A load reads the whole file
 * into one string for SetText to split, and both saves write the string that Text joins. Text adds
 * neither the UTF-8 mark nor the old line ends, so a load and a save can change the bytes.
 */
#include "platform/textfile.h"

#include <algorithm>
#include <cstring>

#include "platform/error.h"
#include "platform/stream.h"
#include "platform/text_format.h"

namespace sorvane {

const std::string& TStringList::Get(std::int64_t index) const {
    if (index < 0 || static_cast<std::uint64_t>(index) >= lines_.size())
        ThrowListIndex(index, "the list holds " + Num(lines_.size()) + " lines");
    return lines_[static_cast<std::size_t>(index)];
}

void TStringList::Put(std::int64_t index, std::string line) {
    // Called only for its range check, which throws before the line is stored.
    Get(index);
    lines_[static_cast<std::size_t>(index)] = std::move(line);
}

void TStringList::SetText(const std::string& text) {
    lines_.clear();
    // find gives npos, the largest value, when there is no zero byte, so the minimum is then the
    // text's size.
    const std::size_t end = std::min(text.size(), text.find('\0'));
    utf8Mark_ = text.starts_with("\xEF\xBB\xBF");
    std::size_t start = utf8Mark_ ? 3 : 0;
    std::size_t i = start;
    while (i < end) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            lines_.emplace_back(text, start, i - start);
            i += (c == '\r' && i + 1 < end && text[i + 1] == '\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    if (start < end) lines_.emplace_back(text, start, end - start);
}

void TStringList::LoadFromFile(const std::string& path) {
    TFileStream file(path, TFileStream::Mode::Read);
    std::string text(static_cast<std::size_t>(file.Size()), '\0');
    file.Read(text.data(), text.size());
    SetText(text);
}

std::string TStringList::Text() const {
    std::string text;
    for (const auto& line : lines_) {
        text += line;
        text += "\r\n";
    }
    return text;
}

void TStringList::SaveToFile(const std::string& path) const {
    TFileStream file(path, TFileStream::Mode::Create);
    file.Write(Text());
    // Close raises a failed write; the destructor would stay quiet.
    file.Close();
}

void TStringList::SaveReplacing(const std::string& path) const {
    TReplacementFile file(path, TReplacementFile::Kind::Output);
    file.Stream().Write(Text());
    file.Commit();
}

}  // namespace sorvane
