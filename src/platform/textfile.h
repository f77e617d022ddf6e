// Lines of text in the game's single-byte code page, as stored in result logs
// and project lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sorvane {

// An ordered list of byte-string lines.
class TStringList {
public:
    std::size_t Count() const { return lines_.size(); }
    bool Empty() const { return lines_.empty(); }
    // Checked access: "List index out of bounds (%d)" for an index outside the list.
    const std::string& Get(std::int64_t index) const;
    void Put(std::int64_t index, std::string line);
    void Add(std::string line) { lines_.push_back(std::move(line)); }
    void Clear() { lines_.clear(); }
    const std::vector<std::string>& Lines() const { return lines_; }
    std::vector<std::string>& Lines() { return lines_; }

    // Reads the whole file: lines end at CR LF, a lone CR or a lone LF; the
    // text ends at the first zero byte; a final line end starts no empty line.
    // A UTF-8 byte-order mark at its start is no part of the first line; it
    // says that the text is UTF-8 (StartsWithUtf8Mark).
    void LoadFromFile(const std::string& path);
    void SetText(const std::string& text);
    // The last text read began with the UTF-8 byte-order mark (editors such
    // as Notepad write one).
    bool StartsWithUtf8Mark() const { return utf8Mark_; }
    // Every line, the last included, ends with CR LF; no lines give an empty file.
    void SaveToFile(const std::string& path) const;
    // The same text, written apart and put in place of the old file in one
    // step: a failed save keeps the old file whole. A link at path is
    // replaced, never written through.
    void SaveReplacing(const std::string& path) const;
    std::string Text() const;

private:
    std::vector<std::string> lines_;
    bool utf8Mark_ = false;
};

}  // namespace sorvane
