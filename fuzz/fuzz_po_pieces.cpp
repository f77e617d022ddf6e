// Reading a PO file in pieces (po_chunks.h) against reading it whole with
// gettext's library: on any bytes the whole file reads without a problem,
// the pieces give the same entries, in the same order, at any piece size.
//
// gettext's library keeps some of what it allocates for a malformed file,
// so a long campaign runs this target in fork mode (see fuzz_po.cpp):
// campaign flags: -fork=1
#include <gettext-po.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "formats/po_file.h"
#include "platform/error.h"

using namespace sorvane;

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

bool problem = false;
void OnError(int severity, po_message_t, const char*, std::size_t, std::size_t, int, const char*) {
    if (severity != PO_SEVERITY_WARNING) problem = true;
}
void OnError2(int severity, po_message_t, const char*, std::size_t, std::size_t, int, const char*, po_message_t,
              const char*, std::size_t, std::size_t, int, const char*) {
    if (severity != PO_SEVERITY_WARNING) problem = true;
}

std::string Text(const char* s) { return s ? s : ""; }

std::string Key(const po::TEntry& e) {
    return e.Context + "\x01" + e.Source + "\x01" + e.Translation + (e.Fuzzy ? "F" : "") + (e.Plural ? "P" : "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = [] {
        char name[] = "/tmp/fuzz_po_pieces.XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd < 0) Fail("cannot make the fixture");
        return std::string(name);
    }();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) Fail("cannot write the fixture");
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    problem = false;
    const po_xerror_handler handler{OnError, OnError2};
    po_file_t whole = po_file_read(path.c_str(), &handler);
    if (!whole) return 0;
    std::vector<std::string> want;
    po_message_iterator_t it = po_message_iterator(whole, nullptr);
    while (po_message_t m = po_next_message(it)) {
        const char* id = po_message_msgid(m);
        if (po_message_is_obsolete(m) || !id || (*id == '\0' && !po_message_msgctxt(m))) continue;
        po::TEntry e;
        e.Context = Text(po_message_msgctxt(m));
        e.Source = id;
        e.Plural = po_message_msgid_plural(m) != nullptr;
        e.Translation = e.Plural ? std::string() : Text(po_message_msgstr(m));
        e.Fuzzy = po_message_is_fuzzy(m) != 0;
        want.push_back(Key(e));
    }
    po_message_iterator_free(it);
    po_file_free(whole);
    if (problem) return 0;

    for (const std::size_t piece : {std::size_t{1}, std::size_t{200}, po::kPoPieceBytes}) {
        std::vector<std::string> got;
        try {
            po::ReadPoEntries(path, [](const std::string&) {}, [&](po::TEntry& e) { got.push_back(Key(e)); }, piece);
        } catch (const Error& e) {
            // The charset is refused by the reader, not by the library.
            if (std::string(e.what()).find("it is saved as") != std::string::npos) return 0;
            std::fprintf(stderr, "%s\n", e.what());
            Fail("the pieces refuse a file the library reads whole");
        }
        if (got != want) Fail("the pieces give other entries than the whole file");
    }
    return 0;
}
