#include "formats/po_log.h"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

#include "formats/lev.h"
#include "formats/lev_record.h"
#include "formats/lev_text_check.h"
#include "formats/lev_texts.h"
#include "formats/log_reader.h"
#include "formats/po_file.h"
#include "formats/po_spool.h"
#include "formats/po_template.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/stream.h"
#include "platform/text_format.h"
#include "platform/textfile.h"

namespace sorvane {
namespace {

// One level file the PO file names, as its extraction left it.
struct TLevel {
    std::string Source;  // as result.log's "#Source:" line names it
    std::string Name;    // its file name
    std::string PristinePath;
    std::unique_ptr<TFileStream> Pristine;
    lev::TLevelRecord Record;
    // The listed texts by the hash of their UTF-8 form: (hash, range index),
    // sorted; a text's listings are a run of equal hashes in range order.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> Index;
    // Per run of equal hashes (by its first place in Index): whether its
    // texts were compared, and whether they are all the same text.
    std::vector<bool> Compared, Uniform;
    // Ranges with an entry that is not marked as no text: texts of the game.
    std::vector<bool> Kept;
    // Once the entries are known: the ranges not kept, for texts.notext.
    std::vector<logs::TTxhRange> Left;
};

// An entry matched with a range: its level file, the range, and where its
// name (and its txh line, when it gives one) waits in the spool.
struct TMatched {
    std::uint32_t Level;  // with kNoTextBit and kLineBit
    std::uint32_t Range;
    std::uint64_t At;
};
constexpr std::uint64_t kNoLine = ~std::uint64_t{0};
constexpr std::uint32_t kNoTextBit = 0x80000000u;  // the entry is marked no-text
constexpr std::uint32_t kLineBit = 0x40000000u;    // it gives a txh line
constexpr std::uint32_t kLevelBits = 0x3FFFFFFFu;

// A problem found, ordered as the reader reports them: those of matching
// in the file's order, then per level file and range.
struct TProblem {
    std::uint32_t Phase, Level, Range;
    std::uint64_t Seq;
    std::string Text;
};
constexpr std::size_t kProblemsListed = 200;

std::uint64_t HashOf(std::string_view utf8) { return std::hash<std::string_view>{}(utf8); }

// Gives a vector's memory back (assigning {} keeps it).
template <class V>
void Release(V& v) {
    V().swap(v);
}

// 'fr.po entry "Welcome to the village." (Town.lev)'.
std::string EntryName(const std::string& poName, const po::TEntry& entry) {
    std::string text = entry.Source.substr(0, 60);
    if (text.size() < entry.Source.size()) text += "...";
    return poName + " entry \"" + text + "\" (" + entry.Context + ")";
}

// The folder of the extraction the PO file belongs to (with its separator).
std::string WorkingFolder(const std::string& path, const std::string& headerFolder) {
    const std::string own = fs::FolderPart(path);
    if (fs::Exists(own + "result.log")) return own;
    if (!headerFolder.empty() && fs::Exists(fs::Join(headerFolder, "result.log"))) return fs::Join(headerFolder, "");
    ThrowInvalid(path + ": there is no result.log beside it" +
                 (headerFolder.empty() ? std::string()
                                       : ", nor in " + headerFolder + " (its " + po::kFolderField + " header)") +
                 ", so it is not known which extraction it translates. Put it in the working folder the template "
                 "texts.pot came from, and try again.");
}

// The level files of result.log's level blocks, by their names in contexts.
// The log is read forward through a buffer (it holds a txh line per listed
// text); its lines end as TStringList reads them, blank ones say nothing.
std::map<std::string, std::string> LevelSources(const std::string& logPath) {
    TFileStream file(logPath, TFileStream::Mode::Read);
    std::map<std::string, std::string> sources;
    bool level = false;
    std::string text;
    auto take = [&] {
        if (text.empty()) return;
        const logs::TLogLine line = logs::ClassifyLine(text);
        if (line.Keyword == logs::TKeyword::Format) level = logs::FormatName(line.Value) == kLevFormat.FormatName;
        if (line.Keyword == logs::TKeyword::Source && level)
            sources[po::ContextName(fs::FileNamePart(std::string(line.Value)))] = std::string(line.Value);
        text.clear();
    };
    std::vector<char> buffer(64 * 1024);
    bool start = true;
    for (;;) {
        std::size_t got = file.ReadSome(buffer.data(), buffer.size());
        if (got == 0) break;
        std::string_view bytes(buffer.data(), got);
        if (start && bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
        start = false;
        const std::size_t zero = bytes.find('\0');  // the text ends there
        for (const char c : bytes.substr(0, zero)) {
            if (c == '\r' || c == '\n')
                take();
            else
                text += c;
        }
        if (zero != std::string_view::npos) break;
    }
    take();
    return sources;
}

lev::TLevelRecord ReadRecord(const std::string& recordPath, const std::string& poPath) {
    TMemoryStream bytes;
    bytes.LoadFromFile(recordPath);
    std::string why;
    std::optional<lev::TLevelRecord> record =
        lev::DecodeLevelRecord(std::string(bytes.Bytes().begin(), bytes.Bytes().end()), &why);
    // The decoder's reason goes into the message. Ranges from a damaged record would put
    // translations at wrong offsets, so there is no attempt to go on with part of it.
    if (!record)
        ThrowInvalid("The record " + recordPath + " is damaged (" + why + "), so " + poPath +
                     " cannot be put in: extract the level file again.");
    return std::move(*record);
}

// The text the range held in the level file as extracted, as UTF-8.
std::string OriginalText(TFileStream& pristine, const logs::TTxhRange& range) {
    std::string bytes(range.Length, '\0');
    // The sum is taken in 64 bits so that a large offset plus length cannot wrap round and pass
    // the check.
    if (std::uint64_t{range.Offset} + range.Length > pristine.Size())
        ThrowInvalid("The copy " + pristine.Path() + " is shorter than its record says: extract the level file again.");
    pristine.Seek(range.Offset);
    if (!bytes.empty()) pristine.Read(bytes.data(), bytes.size());
    return po::Utf8Of1252(bytes);
}

// Updates texts.notext in folder with the texts the PO file leaves out or
// marks as no text, for the level files it names.
void KeepNoTexts(const std::string& folder, const std::vector<TLevel>& levels, const std::string& poPath) {
    const std::string path = folder + po::kNoTextName;
    po::TNoTextList kept = po::ReadNoTextList(path);
    std::vector<std::string> lines;
    for (const std::string& key : kept) {
        const std::string name = key.substr(0, key.find('\t'));
        if (std::none_of(levels.begin(), levels.end(),
                         [&](const TLevel& l) { return po::ContextName(l.Name) == name; }))
            lines.push_back(key);
    }
    for (const TLevel& level : levels) {
        const std::string name = po::ContextName(level.Name);
        TFileStream pristine(level.PristinePath, TFileStream::Mode::Read);
        for (const logs::TTxhRange& range : level.Left) lines.push_back(po::NoTextKey(name, OriginalText(pristine, range)));
    }
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    if (lines.empty() && !fs::Exists(path)) return;
    TReplacementFile file(path, TReplacementFile::Kind::Output);
    for (const std::string& line : lines) file.Stream().Write(line + "\n");
    file.Commit();
    static_cast<void>(poPath);
}

// Reads the listed texts of the level file as extracted, in offset order
// through a window, into its index.
void IndexTexts(TLevel& level) {
    const std::vector<logs::TTxhRange>& ranges = level.Record.Ranges;
    std::vector<std::uint32_t> order(ranges.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = static_cast<std::uint32_t>(k);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t x, std::uint32_t y) { return ranges[x].Offset < ranges[y].Offset; });
    TFileStream& pristine = *level.Pristine;
    std::vector<char> window(1 << 20);
    std::uint64_t windowAt = 0, windowLength = 0;
    level.Index.reserve(ranges.size());
    for (const std::uint32_t k : order) {
        const logs::TTxhRange& range = ranges[k];
        const std::uint64_t end = std::uint64_t{range.Offset} + range.Length;
        if (end > pristine.Size())
            ThrowInvalid("The copy " + pristine.Path() + " is shorter than its record says: extract the level file again.");
        if (range.Offset < windowAt || end > windowAt + windowLength) {
            windowAt = range.Offset;
            windowLength = std::min<std::uint64_t>(std::max<std::uint64_t>(window.size(), range.Length), pristine.Size() - windowAt);
            if (window.size() < windowLength) window.resize(static_cast<std::size_t>(windowLength));
            pristine.Seek(windowAt);
            if (windowLength > 0) pristine.Read(window.data(), static_cast<std::size_t>(windowLength));
        }
        const std::string_view bytes(window.data() + (range.Offset - windowAt), range.Length);
        level.Index.emplace_back(HashOf(po::Utf8Of1252(bytes)), k);
    }
    std::sort(level.Index.begin(), level.Index.end());
    level.Compared.assign(level.Index.size(), false);
    level.Uniform.assign(level.Index.size(), false);
}

// The range of the occurrence-th listing of the text in the level file, or
// nothing. Equal hashes are taken for equal texts only once the texts were
// compared in the copy of the file as extracted.
std::optional<std::uint32_t> FindListing(TLevel& level, const std::string& text, std::uint32_t occurrence) {
    const std::uint64_t hash = HashOf(text);
    const auto first = std::lower_bound(level.Index.begin(), level.Index.end(), std::make_pair(hash, std::uint32_t{0}));
    auto last = first;
    while (last != level.Index.end() && last->first == hash) ++last;
    if (first == last) return std::nullopt;
    const auto place = static_cast<std::size_t>(first - level.Index.begin());
    auto textOf = [&](auto it) { return OriginalText(*level.Pristine, level.Record.Ranges[it->second]); };
    // Most texts are listed once: one read.
    if (last - first == 1)
        return occurrence == 1 && textOf(first) == text ? std::optional<std::uint32_t>(first->second) : std::nullopt;
    if (!level.Compared[place]) {
        level.Compared[place] = true;
        const std::string firstText = textOf(first);
        bool uniform = true;
        for (auto it = first + 1; it != last && uniform; ++it) uniform = textOf(it) == firstText;
        level.Uniform[place] = uniform;
    }
    if (level.Uniform[place]) {
        if (static_cast<std::size_t>(last - first) < occurrence || textOf(first) != text) return std::nullopt;
        return (first + (occurrence - 1))->second;
    }
    std::uint32_t seen = 0;
    for (auto it = first; it != last; ++it)
        if (textOf(it) == text && ++seen == occurrence) return it->second;
    return std::nullopt;
}

// The names and widths of a PO file's log lines: names wait in the spool.
class TPoLineMarks final : public TLineMarks {
public:
    explicit TPoLineMarks(const std::string& besideFile) : spool_(besideFile) {}
    void Reserve(std::size_t lines) {
        at_.reserve(lines);
        widths_.reserve(lines);
    }
    void Add(std::uint64_t at, std::uint32_t maxWidth) {
        at_.push_back(at);
        widths_.push_back(maxWidth);
    }
    std::string Name(std::size_t line) const override {
        if (line >= at_.size() || at_[line] == kNoLine) return {};
        std::string_view txh, name;
        spool_.Get(at_[line], &txh, &name);
        return std::string(name.substr(0, name.rfind('\n')));
    }
    std::uint64_t MaxWidth(std::size_t line) const override { return line < widths_.size() ? widths_[line] : 0; }
    po::TRecordSpool& Spool() const { return spool_; }

private:
    mutable po::TRecordSpool spool_;
    std::vector<std::uint64_t> at_;
    std::vector<std::uint32_t> widths_;
};

}  // namespace

void ConvertPo(const std::string& path, TLogLineSink& sink, TReplayLog& log) {
    const std::string poName = fs::FileNamePart(path);
    std::string folder, logPath;
    std::map<std::string, std::string> sources;
    std::shared_ptr<TPoLineMarks> marks;

    auto levels = std::make_shared<std::vector<TLevel>>();
    std::map<std::string, std::size_t> levelIndex;
    std::vector<TMatched> matched;
    std::vector<TProblem> problems;
    std::uint64_t problemCount = 0, seq = 0;
    auto problem = [&](std::uint32_t phase, std::uint32_t level, std::uint32_t range, const po::TEntry& entry,
                       const std::string& what) {
        if (++problemCount <= kProblemsListed)
            problems.push_back({phase, level, range, seq, EntryName(poName, entry) + ": " + what});
    };
    std::uint64_t fuzzyCount = 0, noText = 0;
    std::string firstFuzzy;

    auto onHeader = [&](const std::string& headerFolder) {
        folder = WorkingFolder(path, headerFolder);
        logPath = folder + "result.log";
        sources = LevelSources(logPath);
        marks = std::make_shared<TPoLineMarks>(logPath);
    };
    auto onEntry = [&](po::TEntry& entry) {
        ++seq;
        // "Town.lev", or "Town.lev#2" for the second listing of a text.
        std::string name = entry.Context;
        auto source = sources.find(name);
        if (source == sources.end() && name.rfind('#') != std::string::npos) {
            name.resize(name.rfind('#'));
            source = sources.find(name);
        }
        const std::uint32_t occurrence = source == sources.end() ? 0 : po::OccurrenceIn(entry.Context, name);
        if (occurrence == 0) {
            problem(0, 0, 0, entry,
                    "its context names no level file of the extraction in " + logPath +
                        " (texts.pot writes the file's name, with \"#2\", \"#3\" ... for a text listed again)");
            return;
        }
        auto found = levelIndex.find(name);
        if (found == levelIndex.end()) {
            TLevel level;
            level.Source = source->second;
            level.Name = fs::FileNamePart(source->second);
            const std::string recordPath = folder + lev::RecordName(level.Name);
            level.PristinePath = folder + lev::PristineName(level.Name);
            if (!fs::Exists(recordPath) || !fs::Exists(level.PristinePath))
                ThrowInvalid(path + ": the record " + recordPath + " or the copy " + level.PristinePath +
                             " of the level file as extracted is missing: extract " + level.Name + " again.");
            level.Record = ReadRecord(recordPath, path);
            level.Pristine = std::make_unique<TFileStream>(level.PristinePath, TFileStream::Mode::Read);
            IndexTexts(level);
            found = levelIndex.emplace(name, levels->size()).first;
            levels->push_back(std::move(level));
        }
        const auto levelNo = static_cast<std::uint32_t>(found->second);
        TLevel& level = (*levels)[levelNo];
        const std::optional<std::uint32_t> range = FindListing(level, entry.Source, occurrence);
        if (!range) {
            problem(0, 0, 0, entry,
                    "the extraction recorded in " + lev::RecordName(level.Name) + " listed no such text" +
                        (occurrence > 1 ? " " + Num(occurrence) + " times" : std::string()) +
                        ": the entry belongs to another extraction or version");
            return;
        }
        // The entry's own problems; its msgid is the text it names, its
        // translation becomes the game's bytes.
        TMatched m{levelNo | (entry.NoText ? kNoTextBit : 0), *range, kNoLine};
        std::string line;
        if (entry.Plural) {
            problem(1, levelNo, *range, entry,
                    "it has plural forms (msgid_plural), which a level text cannot have; make it one entry with one msgstr");
        } else if (entry.NoText) {
            ++noText;
        } else if (entry.Translation.empty()) {
        } else if (entry.Fuzzy) {
            if (fuzzyCount++ == 0) firstFuzzy = "\"" + entry.Source.substr(0, 60) + "\"";
        } else if (std::any_of(entry.Translation.begin(), entry.Translation.end(),
                               [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
            problem(1, levelNo, *range, entry,
                    "its translation holds a line break, tab or other control character, which a level text "
                    "cannot hold");
        } else {
            std::string why;
            const std::optional<std::string> bytes = lev::Utf8ToWindows1252(entry.Translation, &why);
            if (!bytes) {
                problem(1, levelNo, *range, entry, why);
            } else {
                const logs::TTxhRange& r = level.Record.Ranges[*range];
                line = lev::TxhLineOf(r.Offset, r.Length, *bytes);
                m.Level |= kLineBit;
            }
        }
        // Every matched entry's name is kept: a second entry for its text names it.
        m.At = marks->Spool().Add(line, EntryName(poName, entry) + '\n' + Num(std::min<std::uint64_t>(entry.MaxWidth, UINT32_MAX)));
        matched.push_back(m);
    };
    po::ReadPoEntries(path, onHeader, onEntry);
    if (!marks) onHeader(std::string());

    // In each level file's order; a second entry for a range is a problem.
    std::stable_sort(matched.begin(), matched.end(), [](const TMatched& x, const TMatched& y) {
        const std::uint32_t lx = x.Level & kLevelBits, ly = y.Level & kLevelBits;
        return lx != ly ? lx < ly : x.Range < y.Range;
    });
    for (TLevel& level : *levels) {
        level.Kept.assign(level.Record.Ranges.size(), false);
        Release(level.Index);
        Release(level.Compared);
        Release(level.Uniform);
    }
    for (std::size_t k = 0; k < matched.size(); ++k) {
        const TMatched& m = matched[k];
        const std::uint32_t levelNo = m.Level & kLevelBits;
        if (!(m.Level & kNoTextBit)) (*levels)[levelNo].Kept[m.Range] = true;
        if (k > 0 && (matched[k - 1].Level & kLevelBits) == levelNo && matched[k - 1].Range == m.Range &&
            ++problemCount <= kProblemsListed) {
            std::string_view line, name;
            marks->Spool().Get(m.At, &line, &name);
            problems.push_back({1, levelNo, m.Range, k,
                                std::string(name.substr(0, name.rfind('\n'))) + ": a second entry for the same text"});
        }
    }
    // What texts.notext needs once the file is in: the ranges left out.
    for (TLevel& level : *levels) {
        for (std::size_t k = 0; k < level.Kept.size(); ++k)
            if (!level.Kept[k]) level.Left.push_back(level.Record.Ranges[k]);
        Release(level.Kept);
        Release(level.Record.Ranges);
    }
    if (!problems.empty()) {
        std::stable_sort(problems.begin(), problems.end(), [](const TProblem& x, const TProblem& y) {
            if (x.Phase != y.Phase) return x.Phase < y.Phase;
            if (x.Phase == 0) return x.Seq < y.Seq;
            return x.Level != y.Level ? x.Level < y.Level : x.Range < y.Range;
        });
        std::string text;
        for (const TProblem& p : problems) text += (text.empty() ? "" : "\n") + p.Text;
        if (problemCount > problems.size())
            text += "\n... and " + Num(problemCount - problems.size()) + " more problems of " + poName;
        ThrowInvalid(text + "\nNothing was changed; correct " + poName + " and try again.");
    }

    // The lines, each level file's in ascending offset order.
    const std::size_t lines = 2 + levels->size() +
                              static_cast<std::size_t>(std::count_if(matched.begin(), matched.end(), [](const TMatched& m) {
                                  return (m.Level & kLineBit) != 0;
                              }));
    marks->Reserve(lines);
    sink.Expect(lines, logPath);
    auto give = [&](std::string_view line, std::uint64_t at, std::uint32_t width) {
        sink.Line(line);
        marks->Add(at, width);
    };
    give("#Format: " + std::string(kLevFormat.FormatName), kNoLine, 0);
    std::size_t k = 0;
    for (std::uint32_t levelNo = 0; levelNo < levels->size(); ++levelNo) {
        give("#Source: " + (*levels)[levelNo].Source, kNoLine, 0);
        for (; k < matched.size() && (matched[k].Level & kLevelBits) == levelNo; ++k) {
            if (!(matched[k].Level & kLineBit)) continue;
            std::string_view line, name;
            marks->Spool().Get(matched[k].At, &line, &name);
            const std::size_t cut = name.rfind('\n');
            const std::uint64_t width = std::stoull(std::string(name.substr(cut + 1)));
            const std::string txh(line);  // the view lasts until the spool is read again
            give(txh, matched[k].At, static_cast<std::uint32_t>(width));
        }
    }
    // An empty line ends the last block: a level file left without
    // translations is put back as extracted, as when a block is followed by
    // another one.
    give("", kNoLine, 0);
    Release(matched);
    log.Marks = marks;
    log.RecordLogPath = logPath;
    log.TextsAreWindows1252 = true;
    if (fuzzyCount > 0)
        log.Notes.push_back(poName + ": " + Num(fuzzyCount) +
                            (fuzzyCount == 1 ? " fuzzy entry keeps" : " fuzzy entries keep") +
                            " the original text until the translation is confirmed (fuzzy mark removed): " + firstFuzzy +
                            (fuzzyCount > 1 ? ", ..." : ""));
    if (noText > 0)
        log.Notes.push_back(poName + ": " + Num(noText) + (noText == 1 ? " entry is" : " entries are") +
                            " marked no-text: the original is kept, and later templates leave them out.");
    for (TLevel& level : *levels) level.Pristine.reset();
    log.AfterInsert = [folder, levels, path] { KeepNoTexts(folder, *levels, path); };
}

namespace {

// The lines of the log, each ended by CR LF, in a nameless temporary file
// beside result.log (never put in place), written through a buffer and
// handed over to be read back: a PO file of any size is never held.
class TFileSink final : public TLogLineSink {
public:
    void Expect(std::size_t, const std::string& logPath) override {
        file_ = std::make_unique<TReplacementFile>(logPath, TReplacementFile::Kind::Output);
        file_->SkipEarlyWriteBack();
    }
    void Line(std::string_view line) override {
        buffer_.append(line);
        buffer_ += "\r\n";
        if (buffer_.size() >= kFlushAt) Flush();
    }
    // The lines written, read from their start.
    std::unique_ptr<TStream> Text() {
        Flush();
        return file_ ? std::unique_ptr<TStream>(file_->ReadBack()) : std::make_unique<TMemoryStream>();
    }

private:
    static constexpr std::size_t kFlushAt = std::size_t{256} << 10;
    void Flush() {
        if (file_ && !buffer_.empty()) file_->Stream().Write(buffer_.data(), buffer_.size());
        buffer_.clear();
    }
    std::unique_ptr<TReplacementFile> file_;
    std::string buffer_;
};

}  // namespace

void ReadPoAsLog(const std::string& path, TReplayLog& log) {
    TFileSink sink;
    ConvertPo(path, sink, log);
    log.Text = sink.Text();
    log.TextName = path;
}

const TFormat kPoFormat{
    .Kind = jkPO,
    .Extension = ".po",
    .FormatName = "",
    .Noun = "translations (.po)",
    .Singular = "translation",
    .FilterText = "Translations (*.po)",
    .ReadAsLog = ReadPoAsLog,
    .Replayed = true,
};

}  // namespace sorvane
