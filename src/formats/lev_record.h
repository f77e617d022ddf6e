// The record a level extraction leaves beside result.log, so that the log
// can be put back any number of times: the level file as it was read (size
// and SHA-256), the ranges of the txh lines listed and a digest of those
// lines, and the files that insertion from this folder has written since.
// The level file's bytes themselves are kept beside it, in
// "<name>.original"; the record is "<name>.sorvane" (Town.lev ->
// Town.lev.original, Town.lev.sorvane).
//
// A text file of lines ending in "\n":
//   SORVANE LEVEL TEXTS 1              magic and version
//   r <offset> <length>                 one per txh line, in the log's order,
//                                       upper-case hexadecimal
//   file <size> <sha256>                the level file as extracted
//   lines <sha256>                      the txh lines as listed, each + "\n"
//   made <size> <sha256>                any number: files insertion wrote
// Anything else makes the record damaged.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/log_reader.h"
#include "platform/stream.h"

namespace sorvane {

namespace lev {

struct TFileMark {
    std::uint64_t Size = 0;
    std::string Sha256;  // 64 lower-case hexadecimal digits
    bool operator==(const TFileMark&) const = default;
};

struct TLevelRecord {
    std::vector<logs::TTxhRange> Ranges;
    TFileMark File;
    std::string LinesSha256;
    std::vector<TFileMark> Made;
};

inline constexpr const char* kRecordMagic = "SORVANE LEVEL TEXTS 1";

// "<level file name>.sorvane" and "<level file name>.original".
inline std::string RecordName(const std::string& levelName) { return levelName + ".sorvane"; }
inline std::string PristineName(const std::string& levelName) { return levelName + ".original"; }

// The record's lines, one by one, as extraction writes them.
std::string RangeLine(std::uint64_t offset, std::uint64_t length);
std::string TrailerLines(const TLevelRecord& record);

std::string EncodeLevelRecord(const TLevelRecord& record);
// The record, or nothing when the text is not a whole record; *why then
// says what is wrong.
std::optional<TLevelRecord> DecodeLevelRecord(const std::string& text, std::string* why);

// A record read from its file through a fixed buffer, for a level block of
// millions of txh lines: checked whole when opened (as DecodeLevelRecord
// checks), its ranges then read again one by one, in order, and never held.
class TRecordFile {
public:
    // The record at path, or nothing when it is not a whole record; *why
    // then says what is wrong. Raises when the file cannot be read.
    static std::unique_ptr<TRecordFile> Open(const std::string& path, std::string* why);
    // The record without its ranges.
    const TLevelRecord& Trailer() const { return trailer_; }
    std::uint64_t RangeCount() const { return rangeCount_; }
    // The ranges from the first on, one per call; nothing after the last.
    void Rewind();
    std::optional<logs::TTxhRange> NextRange();
    // The record with this one's ranges and the rest from `trailer`, as
    // EncodeLevelRecord writes it.
    void Write(const TLevelRecord& trailer, TStream& out);

private:
    explicit TRecordFile(const std::string& path);
    // The next line without its "\n"; false at the end, with *unended when
    // bytes without a line break were left.
    bool NextLine(std::string& line, bool* unended);

    TFileStream file_;
    std::vector<char> buffer_;
    std::size_t at_ = 0, filled_ = 0;
    TLevelRecord trailer_;
    std::uint64_t rangeCount_ = 0, left_ = 0;
};

// The size and SHA-256 of the stream's bytes, read from its start through a
// fixed buffer; the position is left at the end.
TFileMark MarkOf(TStream& stream);

}  // namespace lev
}  // namespace sorvane
