// A translation (.po) on any bytes: read with gettext's library, matched
// with the record of a small extraction, turned into txh lines; an error
// naming the file, never a crash. What it accepts must be a run of txh lines
// over ranges the record lists, in ascending order, that the level reader
// takes for the file as extracted.
//
// gettext's library keeps some of what it allocates for a malformed file;
// over millions of runs in one process that fills the memory limit, so a
// long campaign runs this target in fork mode:
// campaign flags: -fork=1
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "formats/lev_reader.h"
#include "formats/lev_record.h"
#include "formats/lev_texts.h"
#include "formats/po_log.h"
#include "formats/po_template.h"
#include "platform/error.h"
#include "platform/log_text.h"
#include "platform/stream.h"
#include "platform/textfile.h"

using namespace sorvane;

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

void Put(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) Fail("cannot write the fixture");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// A working folder as a level extraction leaves it: result.log, the record
// and the copy of town.lev, made once per process.
struct TFolder {
    std::string Dir, PoPath;
    lev::TLevelRecord Record;
    std::uint64_t Size = 0;
    TFolder() {
        char name[] = "/tmp/sorvane-fuzz-po-XXXXXX";
        if (!mkdtemp(name)) Fail("no temporary folder");
        Dir = name;
        PoPath = Dir + "/t.po";
        using namespace std::string_literals;
        const std::string level = "\x01\x02\x03\x04\0Welcome to the village.\0\x07\0The gate is locked.\0\x09"
                                  "Caf\xE9 \"bar\"\0Good bye!\0"s;
        Size = level.size();
        Put(Dir + "/town.lev", level);
        Put(Dir + "/town.lev.original", level);
        std::string log = "#Format: LEV\r\n#Source: " + Dir + "/town.lev\r\n";
        for (const lev::TTextRange& r : lev::FindTexts(level)) {
            Record.Ranges.push_back({static_cast<std::uint32_t>(r.Offset), static_cast<std::uint32_t>(r.Length)});
            log += lev::TxhLineOf(r.Offset, r.Length, level.substr(r.Offset, r.Length)) + "\r\n";
        }
        TMemoryStream bytes(std::vector<std::uint8_t>(level.begin(), level.end()));
        Record.File = lev::MarkOf(bytes);
        Record.LinesSha256 = std::string(64, '0');
        Put(Dir + "/town.lev.sorvane", lev::EncodeLevelRecord(Record));
        Put(Dir + "/result.log", log);
    }
};

}  // namespace

// gettext's library loses memory on its own while it reads malformed files;
// the core leaves those out of the leak check (po_file.cpp), ours are not.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TFolder folder;
    Put(folder.PoPath, std::string(reinterpret_cast<const char*>(data), size));
    TReplayLog log;
    try {
        ReadPoAsLog(folder.PoPath, log);
    } catch (const Error&) {
        return 0;
    }
    // The lines handed over as a text, read as a replay reads them.
    TStringList lines;
    TLogText text(std::move(log.Text), log.TextName);
    for (std::string line; text.Next(line);) lines.Add(line);
    if (lines.Count() < 1 || lines.Get(0) != "#Format: LEV") Fail("no level block");
    if (!log.Marks || !log.Marks->Name(0).empty() || log.Marks->Name(lines.Count()).size() != 0)
        Fail("line marks do not match the lines");
    for (std::size_t i = 2; i + 1 < lines.Count(); ++i)
        if (log.Marks->Name(i).find("entry") == std::string::npos) Fail("a txh line without its entry's name");
    // "#Format: LEV", then "#Source:" and its txh lines, then "".
    if (lines.Get(static_cast<std::int64_t>(lines.Count()) - 1) != "") Fail("no end line");
    if (lines.Count() == 2) return 0;
    if (!lines.Get(1).starts_with("#Source: ")) Fail("no source line");
    std::vector<lev::TPatch> run;
    try {
        run = lev::ReadTxhRun(lines, 2, folder.Size, "town.lev");
    } catch (const Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        Fail("txh lines the level reader refuses");
    }
    if (run.size() + 3 != lines.Count()) Fail("lines that are no txh lines");
    for (const lev::TPatch& p : run) {
        bool listed = false;
        for (const auto& r : folder.Record.Ranges) listed = listed || (r.Offset == p.Range.Offset && r.Length == p.Range.Length);
        if (!listed) Fail("a range the record does not list");
        for (const char c : lev::TxhText(lines.Get(p.Line)))
            if (static_cast<unsigned char>(c) < 0x20) Fail("a control byte in a text");
    }
    return 0;
}
