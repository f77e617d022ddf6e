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
    lev::TLevelRecord Record;
    // The ranges listed with each text (UTF-8), in the order listed.
    std::unordered_map<std::string, std::vector<std::size_t>> Listed;
    // Ranges with an entry that is not marked as no text: texts of the game.
    std::vector<bool> Kept;
    // Its entries: the index of the range in the record, the entry.
    std::vector<std::pair<std::size_t, const po::TEntry*>> Entries;
};

// 'fr.po entry "Welcome to the village." (Town.lev)'.
std::string EntryName(const std::string& poName, const po::TEntry& entry) {
    std::string text = entry.Source.substr(0, 60);
    if (text.size() < entry.Source.size()) text += "...";
    return poName + " entry \"" + text + "\" (" + entry.Context + ")";
}

// The folder of the extraction the PO file belongs to (with its separator).
std::string WorkingFolder(const std::string& path, const po::TPoFile& file) {
    const std::string own = fs::FolderPart(path);
    if (fs::Exists(own + "result.log")) return own;
    if (!file.Folder.empty() && fs::Exists(fs::Join(file.Folder, "result.log"))) return fs::Join(file.Folder, "");
    ThrowInvalid(path + ": there is no result.log beside it" +
                 (file.Folder.empty() ? std::string()
                                      : ", nor in " + file.Folder + " (its " + po::kFolderField + " header)") +
                 ", so it is not known which extraction it translates. Put it in the working folder the template "
                 "texts.pot came from, and try again.");
}

// The level files of result.log's level blocks, by their names in contexts.
std::map<std::string, std::string> LevelSources(const std::string& logPath) {
    TStringList log;
    log.LoadFromFile(logPath);
    std::map<std::string, std::string> sources;
    bool level = false;
    for (const std::string& text : log.Lines()) {
        const logs::TLogLine line = logs::ClassifyLine(text);
        if (line.Keyword == logs::TKeyword::Format) level = logs::FormatName(line.Value) == kLevFormat.FormatName;
        if (line.Keyword == logs::TKeyword::Source && level)
            sources[po::ContextName(fs::FileNamePart(std::string(line.Value)))] = std::string(line.Value);
    }
    return sources;
}

lev::TLevelRecord ReadRecord(const std::string& recordPath, const std::string& poPath) {
    TMemoryStream bytes;
    bytes.LoadFromFile(recordPath);
    std::string why;
    std::optional<lev::TLevelRecord> record =
        lev::DecodeLevelRecord(std::string(bytes.Bytes().begin(), bytes.Bytes().end()), &why);
    if (!record)
        ThrowInvalid("The record " + recordPath + " is damaged (" + why + "), so " + poPath +
                     " cannot be put in: extract the level file again.");
    return std::move(*record);
}

// The text the range held in the level file as extracted, as UTF-8.
std::string OriginalText(TFileStream& pristine, const logs::TTxhRange& range) {
    std::string bytes(range.Length, '\0');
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
        for (std::size_t k = 0; k < level.Kept.size(); ++k)
            if (!level.Kept[k]) lines.push_back(po::NoTextKey(name, OriginalText(pristine, level.Record.Ranges[k])));
    }
    std::sort(lines.begin(), lines.end());
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    if (lines.empty() && !fs::Exists(path)) return;
    TReplacementFile file(path, TReplacementFile::Kind::Output);
    for (const std::string& line : lines) file.Stream().Write(line + "\n");
    file.Commit();
    static_cast<void>(poPath);
}

}  // namespace

void ReadPoAsLog(const std::string& path, TReplayLog& log) {
    const std::string poName = fs::FileNamePart(path);
    TStringList lines;  // the log the translations stand for
    const auto file = std::make_unique<po::TPoFile>(po::ReadPoFile(path));
    const std::string folder = WorkingFolder(path, *file);
    const std::string logPath = folder + "result.log";
    const std::map<std::string, std::string> sources = LevelSources(logPath);

    // The entries by level file, each matched with a range of its record.
    auto levels = std::make_shared<std::vector<TLevel>>();
    std::map<std::string, std::size_t> levelIndex;
    std::string problems;
    auto problem = [&](const po::TEntry& entry, const std::string& what) {
        problems += (problems.empty() ? "" : "\n") + EntryName(poName, entry) + ": " + what;
    };
    for (const po::TEntry& entry : file->Entries) {
        // "Town.lev", or "Town.lev#2" for the second listing of a text.
        std::string name = entry.Context;
        auto source = sources.find(name);
        if (source == sources.end() && name.rfind('#') != std::string::npos) {
            name.resize(name.rfind('#'));
            source = sources.find(name);
        }
        const std::uint32_t occurrence = source == sources.end() ? 0 : po::OccurrenceIn(entry.Context, name);
        if (occurrence == 0) {
            problem(entry, "its context names no level file of the extraction in " + logPath +
                               " (texts.pot writes the file's name, with \"#2\", \"#3\" ... for a text listed again)");
            continue;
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
            TFileStream pristine(level.PristinePath, TFileStream::Mode::Read);
            for (std::size_t k = 0; k < level.Record.Ranges.size(); ++k)
                level.Listed[OriginalText(pristine, level.Record.Ranges[k])].push_back(k);
            found = levelIndex.emplace(name, levels->size()).first;
            levels->push_back(std::move(level));
        }
        TLevel& level = (*levels)[found->second];
        const auto listed = level.Listed.find(entry.Source);
        if (listed == level.Listed.end() || listed->second.size() < occurrence) {
            problem(entry, "the extraction recorded in " + lev::RecordName(level.Name) + " listed no such text" +
                               (occurrence > 1 ? " " + Num(occurrence) + " times" : std::string()) +
                               ": the entry belongs to another extraction or version");
            continue;
        }
        level.Entries.emplace_back(listed->second[occurrence - 1], &entry);
    }

    // Each entry's msgid must be the text it names; the translations become
    // the game's bytes.
    std::vector<std::string> fuzzy;
    std::size_t noText = 0;
    lines.Add("#Format: " + std::string(kLevFormat.FormatName));
    log.LineNames.emplace_back();
    for (TLevel& level : *levels) {
        std::sort(level.Entries.begin(), level.Entries.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        lines.Add("#Source: " + level.Source);
        log.LineNames.emplace_back();
        level.Listed.clear();
        level.Kept.assign(level.Record.Ranges.size(), false);
        for (std::size_t k = 0; k < level.Entries.size(); ++k) {
            const auto& [index, entry] = level.Entries[k];
            if (!entry->NoText) level.Kept[index] = true;
            if (k > 0 && level.Entries[k - 1].first == index) {
                problem(*entry, "a second entry for the same text");
                continue;
            }
            const logs::TTxhRange& range = level.Record.Ranges[index];
            if (entry->Plural) {
                problem(*entry, "it has plural forms (msgid_plural), which a level text cannot have; make it one "
                                "entry with one msgstr");
                continue;
            }
            if (entry->NoText) ++noText;
            if (entry->NoText || entry->Translation.empty()) continue;
            if (entry->Fuzzy) {
                fuzzy.push_back("\"" + entry->Source.substr(0, 60) + "\"");
                continue;
            }
            if (std::any_of(entry->Translation.begin(), entry->Translation.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
                problem(*entry, "its translation holds a line break, tab or other control character, which a "
                                "level text cannot hold");
                continue;
            }
            std::string why;
            const std::optional<std::string> bytes = lev::Utf8ToWindows1252(entry->Translation, &why);
            if (!bytes) {
                problem(*entry, why);
                continue;
            }
            lines.Add(lev::TxhLineOf(range.Offset, range.Length, *bytes));
            log.LineNames.push_back(EntryName(poName, *entry));
            log.MaxWidths.resize(lines.Count(), 0);
            log.MaxWidths.back() = entry->MaxWidth;
        }
    }
    if (!problems.empty()) ThrowInvalid(problems + "\nNothing was changed; correct " + poName + " and try again.");
    // An empty line ends the last block: a level file left without
    // translations is put back as extracted, as when a block is followed by
    // another one.
    lines.Add("");
    log.LineNames.emplace_back();
    log.MaxWidths.resize(lines.Count(), 0);
    // Handed over as the text of a log, read forward like one.
    const std::string text = lines.Text();
    log.Text = std::make_unique<TMemoryStream>(std::vector<std::uint8_t>(text.begin(), text.end()));
    log.TextName = path;
    log.RecordLogPath = logPath;
    log.TextsAreWindows1252 = true;
    if (!fuzzy.empty())
        log.Notes.push_back(poName + ": " + Num(fuzzy.size()) + (fuzzy.size() == 1 ? " fuzzy entry keeps" : " fuzzy entries keep") +
                            " the original text until the translation is confirmed (fuzzy mark removed): " +
                            fuzzy.front() + (fuzzy.size() > 1 ? ", ..." : ""));
    if (noText > 0)
        log.Notes.push_back(poName + ": " + Num(noText) + (noText == 1 ? " entry is" : " entries are") +
                            " marked no-text: the original is kept, and later templates leave them out.");
    // The entries go with the file read; what is kept of them is Kept.
    for (TLevel& level : *levels) level.Entries.clear();
    log.AfterInsert = [folder, levels, path] { KeepNoTexts(folder, *levels, path); };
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
