#include "formats/po_file.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "formats/po_chunks.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/os.h"
#include "platform/stream.h"
#include "platform/text_format.h"

#ifdef SORVANE_HAVE_GETTEXTPO
#include <gettext-po.h>
#endif

namespace sorvane::po {
namespace {

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool SameLetters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

// Sets *noText but does not clear it, so two calls on the same flag act as an "or" of both
// comments. *maxWidth stays as it was unless a valid line is found; of several valid lines the
// last one counts.
void ReadCommentMarks(const std::string& comments, std::uint64_t* maxWidth, bool* noText) {
    std::size_t at = 0;
    while (at < comments.size()) {
        // Without a final newline end is the size of the text, and at = end + 1 then lies past it,
        // which ends the loop.
        const std::size_t end = std::min(comments.find('\n', at), comments.size());
        const std::string_view line = Trimmed(std::string_view(comments).substr(at, end - at));
        at = end + 1;
        if (line == "no-text") *noText = true;
        constexpr std::string_view kMax = "max-width:";
        if (!line.starts_with(kMax)) continue;
        const std::string_view digits = Trimmed(line.substr(kMax.size()));
        // At most nine digits, so stoull cannot overflow and throw: "max-width: 240" gives 240,
        // while "240px", "-5" or an empty value is skipped.
        if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos)
            continue;
        *maxWidth = std::stoull(std::string(digits));
    }
}

#ifdef SORVANE_HAVE_GETTEXTPO

namespace {

// The library reports problems through a handler without user data; the
// reading thread's list, and how the piece read maps to the file, are
// reached through this pointer while it reads.
struct TReading {
    std::vector<std::string>* Problems = nullptr;
    std::string Name;                 // the file's name, for the piece's
    std::uint64_t PrefixLines = 0;    // lines of the header put before the piece
    std::uint64_t FirstLine = 1;      // the piece's first line in the file
};
thread_local TReading* tReading = nullptr;

void Note(int severity, const char* file, std::size_t line, const char* text) {
    if (severity == PO_SEVERITY_WARNING || !tReading || !tReading->Problems) return;
    std::string where = !tReading->Name.empty() ? tReading->Name : file ? fs::FileNamePart(file) : std::string("the file");
    if (line != static_cast<std::size_t>(-1)) {
        const std::uint64_t n = line;
        where += " line " + Num(n <= tReading->PrefixLines ? n : tReading->FirstLine + (n - tReading->PrefixLines - 1));
    }
    std::string message = text ? text : "";
    while (!message.empty() && message.back() == '\n') message.pop_back();
    if (tReading->Problems->size() < 20) tReading->Problems->push_back(where + ": " + message);
}

void OnError(int severity, po_message_t, const char* file, std::size_t line, std::size_t, int, const char* text) {
    Note(severity, file, line, text);
}

// Called for a problem that involves two places, such as a message defined twice; only the first
// place and its text are kept.
void OnError2(int severity, po_message_t, const char* file, std::size_t line, std::size_t, int, const char* text,
              po_message_t, const char*, std::size_t, std::size_t, int, const char*) {
    Note(severity, file, line, text);
}

// po_file_t is itself a pointer type, hence the remove_pointer_t where a unique_ptr uses this
// deleter.
struct TFileFree {
    void operator()(po_file_t file) const { po_file_free(file); }
};
struct TIteratorFree {
    void operator()(po_message_iterator_t it) const { po_message_iterator_free(it); }
};

// The library returns null for an absent msgctxt, and a std::string must not be built from null.
std::string Text(const char* s) { return s ? std::string(s) : std::string(); }

// The header field's value, "" when it has none.
std::string HeaderField(const std::string& header, const char* field) {
    char* value = po_header_field(header.c_str(), field);
    if (!value) return {};
    std::string out = value;
    std::free(value);
    return out;
}

// The charset the Content-Type field names; "" when none.
std::string Charset(const std::string& header) {
    const std::string type = HeaderField(header, "Content-Type");
    const std::size_t at = type.find("charset=");
    if (at == std::string::npos) return {};
    // Skips the 8 characters of "charset=": in "text/plain; charset=UTF-8" at is 12 and the rest
    // starts at 20. A further parameter after ";" is cut off.
    std::string_view rest = std::string_view(type).substr(at + 8);
    return std::string(Trimmed(rest.substr(0, rest.find(';'))));
}

}  // namespace

bool CanReadPo() { return true; }

namespace {

[[noreturn]] void Refuse(const std::string& path, const std::string& what) {
    ThrowInvalid(path + " is not a PO file Sorvane can read, so nothing was changed: " + what +
                 ". Correct it in a text editor (or check it with msgfmt --check " + fs::FileNamePart(path) +
                 ") and try again.");
}

std::string Joined(const std::vector<std::string>& problems) {
    std::string joined;
    for (const std::string& p : problems) joined += (joined.empty() ? "" : "; ") + p;
    return joined;
}

using TPoFilePtr = std::unique_ptr<std::remove_pointer_t<po_file_t>, TFileFree>;

// The header's folder; refuses a header that names a charset other than UTF-8.
std::string ReadHeader(po_file_t file, const std::string& path) {
    // The library hands over a copy of the header, which is ours to free.
    std::string header;
    if (const char* copy = po_file_domain_header(file, nullptr)) {
        header = copy;
        std::free(const_cast<char*>(copy));
    }
    const std::string charset = Charset(header);
    // Templates not yet given a charset say "CHARSET"; ASCII is UTF-8 too.
    if (!charset.empty() && !SameLetters(charset, "UTF-8") && !SameLetters(charset, "CHARSET") &&
        !SameLetters(charset, "ASCII") && !SameLetters(charset, "US-ASCII"))
        Refuse(path, "it is saved as " + charset + ", Sorvane reads UTF-8 (convert it with msgconv -t UTF-8)");
    return HeaderField(header, kFolderField);
}

bool IsHeader(po_message_t message) {
    const char* id = po_message_msgid(message);
    return !po_message_is_obsolete(message) && id && *id == '\0' && !po_message_msgctxt(message);
}

// Gives the entries of a file read, the header and obsolete ones left out.
// The library keeps every comment text it hands out until the process ends,
// so comments are asked for only when the piece holds a mark at all.
// Whether a piece holds a "max-width:" or "no-text" comment mark at all.
bool HasMarks(std::string_view text) {
    return text.find("max-width:") != std::string_view::npos || text.find("no-text") != std::string_view::npos;
}

// The first `skip` messages came from the header's piece put in front.
void GiveEntries(po_file_t file, bool marks, std::size_t skip, const std::function<void(TEntry& e)>& give) {
    std::unique_ptr<std::remove_pointer_t<po_message_iterator_t>, TIteratorFree> it(po_message_iterator(file, nullptr));
    while (po_message_t message = po_next_message(it.get())) {
        if (skip > 0) {
            --skip;
            continue;
        }
        if (po_message_is_obsolete(message)) continue;
        const char* id = po_message_msgid(message);
        if (!id || (*id == '\0' && !po_message_msgctxt(message))) continue;  // the header
        TEntry entry;
        entry.Context = Text(po_message_msgctxt(message));
        entry.Source = id;
        entry.Plural = po_message_msgid_plural(message) != nullptr;
        entry.Translation = entry.Plural ? std::string() : Text(po_message_msgstr(message));
        entry.Fuzzy = po_message_is_fuzzy(message) != 0;
        std::uint64_t extracted = 0, own = 0;
        if (marks) {
            ReadCommentMarks(Text(po_message_extracted_comments(message)), &extracted, &entry.NoText);
            ReadCommentMarks(Text(po_message_comments(message)), &own, &entry.NoText);
        }
        entry.MaxWidth = own != 0 ? own : extracted;
        give(entry);
    }
}

}  // namespace

void ReadPoEntries(const std::string& path, const std::function<void(const std::string& folder)>& header,
                   const std::function<void(TEntry& e)>& entry, std::size_t pieceBytes) {
    TFileStream in(path, TFileStream::Mode::Read);
    os::ScratchFile scratch;
    std::string why;
    if (!os::CreateScratch(&scratch, &why))
        ThrowCannotCreate("a scratch file", why + " (it is needed to read " + path + ")");
    struct TDiscard {
        os::ScratchFile& file;
        ~TDiscard() { os::DiscardScratch(file); }
    } discard{scratch};

    std::vector<std::string> problems;
    TReading reading{&problems, fs::FileNamePart(path)};
    tReading = &reading;
    struct TReset {
        ~TReset() { tReading = nullptr; }
    } reset;
    const po_xerror_handler handler{OnError, OnError2};
    std::string headerText;  // the first piece, when it begins with the header
    std::size_t headerMessages = 0;  // the messages gettext reads in it
    bool first = true;
    po::SplitPoEntries(in, pieceBytes, [&](std::string_view text, std::uint64_t firstLine) {
        // The piece, after the header so that the library reads it in the file's charset.
        const std::string_view prefix = first ? std::string_view() : std::string_view(headerText);
        if (!os::Truncate(scratch.handle, 0) ||
            os::WriteAt(scratch.handle, prefix.data(), prefix.size(), 0) != static_cast<std::int64_t>(prefix.size()) ||
            os::WriteAt(scratch.handle, text.data(), text.size(), prefix.size()) != static_cast<std::int64_t>(text.size()))
            ThrowStreamWrite(scratch.path + ": " + os::LastErrorText() + " (while reading " + path + ")");
        reading.PrefixLines = static_cast<std::uint64_t>(std::count(prefix.begin(), prefix.end(), '\n'));
        reading.FirstLine = firstLine;
        const std::size_t before = problems.size();
        TPoFilePtr file(po_file_read(scratch.path.c_str(), &handler));
        if (!file) ThrowCannotOpen(path, problems.size() > before ? problems[before] : std::string());
        if (first) {
            first = false;
            if (!problems.empty()) return;
            std::unique_ptr<std::remove_pointer_t<po_message_iterator_t>, TIteratorFree> it(
                po_message_iterator(file.get(), nullptr));
            po_message_t message = po_next_message(it.get());
            if (message && IsHeader(message)) {
                headerText = text;
                if (!headerText.empty() && headerText.back() != '\n') headerText += '\n';
                // The piece may hold more than the header (an entry begun on
                // its last string's line); those come again after it.
                for (headerMessages = 1; po_next_message(it.get());) ++headerMessages;
            }
            header(ReadHeader(file.get(), path));
            if (problems.empty()) GiveEntries(file.get(), HasMarks(text), 0, entry);
            return;
        }
        if (problems.empty()) GiveEntries(file.get(), HasMarks(text), headerMessages, entry);
    });
    if (first) header(std::string());  // an empty file
    if (!problems.empty()) Refuse(path, Joined(problems));
}

TPoFile ReadPoFile(const std::string& path) {
    TPoFile out;
    ReadPoEntries(
        path, [&](const std::string& folder) { out.Folder = folder; },
        [&](TEntry& e) { out.Entries.push_back(std::move(e)); });
    return out;
}

#else

bool CanReadPo() { return false; }

TPoFile ReadPoFile(const std::string& path) {
    ThrowInvalid(path + ": this build of Sorvane reads no PO files (it was made without gettext's libgettextpo). "
                        "Insert the txh lines of result.log instead, or use a build made with it.");
}

void ReadPoEntries(const std::string& path, const std::function<void(const std::string&)>&,
                   const std::function<void(TEntry&)>&, std::size_t) {
    ReadPoFile(path);
}

#endif

}  // namespace sorvane::po

#ifdef SORVANE_HAVE_GETTEXTPO
// gettext's library keeps some of what it allocates for a file (more for a
// malformed one) until the process ends; every such block comes from its
// xmalloc. Under the leak checker those are the library's, not ours.
#if defined(__SANITIZE_ADDRESS__)
#define SORVANE_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SORVANE_LEAK_CHECKED 1
#endif
#endif
#ifdef SORVANE_LEAK_CHECKED
// LeakSanitizer looks this function up by its exact C name; a "leak:" line hides the leaks whose
// call stack matches the pattern, here the library's module name.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libgettextpo\n"; }
#endif
#endif
