/*
 * Turns a PO file into a TPoFile by walking the messages libgettextpo parsed, and gathers the
 * library's error reports so that one exception can name them together. Control runs through
 * ReadPoFile: it points a thread-local list at its own vector, parses, refuses the file on a
 * reported error or a charset it does not accept, then copies the messages worth keeping into
 * entries. ReadCommentMarks is plain string work and is built with or without the library; the
 * other two public functions have a second version for builds that lack it.
 */
#include "formats/po_file.h"

#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform/error.h"
#include "platform/fs.h"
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
// reading thread's list is reached through this pointer while it reads.
thread_local std::vector<std::string>* tProblems = nullptr;

void Note(int severity, const char* file, std::size_t line, const char* text) {
    if (severity == PO_SEVERITY_WARNING || !tProblems) return;
    std::string where = file ? fs::FileNamePart(file) : std::string("the file");
    if (line != static_cast<std::size_t>(-1)) where += " line " + Num(line);
    std::string message = text ? text : "";
    while (!message.empty() && message.back() == '\n') message.pop_back();
    // The cap bounds the message ReadPoFile joins from this list. Later reports are lost, but the
    // file is refused all the same.
    if (tProblems->size() < 20) tProblems->push_back(where + ": " + message);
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

TPoFile ReadPoFile(const std::string& path) {
    const std::string name = fs::FileNamePart(path);
    std::vector<std::string> problems;
    tProblems = &problems;
    // Clears the pointer on every way out, exceptions included. Being declared after problems, it
    // is destroyed first, so tProblems does not outlive the vector it points to.
    struct TReset {
        ~TReset() { tProblems = nullptr; }
    } reset;
    const po_xerror_handler handler{OnError, OnError2};
    std::unique_ptr<std::remove_pointer_t<po_file_t>, TFileFree> file(po_file_read(path.c_str(), &handler));
    // A null file means it could not be opened; syntax errors are seen only in the list, which is
    // tested next.
    if (!file) ThrowCannotOpen(path, problems.empty() ? std::string() : problems.front());
    auto fail = [&](const std::string& what) {
        ThrowInvalid(path + " is not a PO file Sorvane can read, so nothing was changed: " + what +
                     ". Correct it in a text editor (or check it with msgfmt --check " + name + ") and try again.");
    };
    if (!problems.empty()) {
        std::string joined;
        for (const std::string& p : problems) joined += (joined.empty() ? "" : "; ") + p;
        fail(joined);
    }
    TPoFile out;
    // The library hands over a copy of the header, which is ours to free.
    std::string header;
    if (const char* copy = po_file_domain_header(file.get(), nullptr)) {
        header = copy;
        std::free(const_cast<char*>(copy));
    }
    const std::string charset = Charset(header);
    // Templates not yet given a charset say "CHARSET"; ASCII is UTF-8 too.
    if (!charset.empty() && !SameLetters(charset, "UTF-8") && !SameLetters(charset, "CHARSET") &&
        !SameLetters(charset, "ASCII") && !SameLetters(charset, "US-ASCII"))
        fail("it is saved as " + charset + ", Sorvane reads UTF-8 (convert it with msgconv -t UTF-8)");
    out.Folder = HeaderField(header, kFolderField);

    std::unique_ptr<std::remove_pointer_t<po_message_iterator_t>, TIteratorFree> it(
        po_message_iterator(file.get(), nullptr));
    while (po_message_t message = po_next_message(it.get())) {
        if (po_message_is_obsolete(message)) continue;
        const char* id = po_message_msgid(message);
        // An empty msgid is the header only when there is no context; with a context it is an
        // ordinary entry.
        if (!id || (*id == '\0' && !po_message_msgctxt(message))) continue;  // the header
        TEntry entry;
        entry.Context = Text(po_message_msgctxt(message));
        entry.Source = id;
        entry.Plural = po_message_msgid_plural(message) != nullptr;
        // The forms of a plural entry are not read, since ReadPoAsLog refuses such an entry by its
        // Plural flag.
        entry.Translation = entry.Plural ? std::string() : Text(po_message_msgstr(message));
        entry.Fuzzy = po_message_is_fuzzy(message) != 0;
        std::uint64_t extracted = 0, own = 0;
        ReadCommentMarks(Text(po_message_extracted_comments(message)), &extracted, &entry.NoText);
        ReadCommentMarks(Text(po_message_comments(message)), &own, &entry.NoText);
        // Zero stands for "none given", so a translator's "max-width: 0" falls back to the
        // extracted width.
        entry.MaxWidth = own != 0 ? own : extracted;
        out.Entries.push_back(std::move(entry));
    }
    return out;
}

#else

bool CanReadPo() { return false; }

TPoFile ReadPoFile(const std::string& path) {
    ThrowInvalid(path + ": this build of Sorvane reads no PO files (it was made without gettext's libgettextpo). "
                        "Insert the txh lines of result.log instead, or use a build made with it.");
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
