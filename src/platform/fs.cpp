/*
 * Wraps std::filesystem and the os layer for paths held as byte strings, converting with Native
 * and FromNative where the library is called. The plain helpers use the error_code overloads and
 * report failure through their return value, while the functions for output and working folders
 * throw Error with a reason. A working directory is prepared or checked first and then entered;
 * from there on relative paths resolve against it, for the whole process.
 */
#include "platform/fs.h"

#include <system_error>

#include "platform/error.h"
#include "platform/os.h"
#include "platform/path.h"

namespace sorvane::fs {

std::filesystem::path Native(const std::string& path) {
#ifdef _WIN32
    const std::u16string wide = path::ToUtf16(path);
    // wchar_t is 16 bits wide on Windows, so the UTF-16 units are copied one for one.
    return std::filesystem::path(std::wstring(wide.begin(), wide.end()));
#else
    // On POSIX a path is a byte string already.
    return std::filesystem::path(path);
#endif
}

std::string FromNative(const std::filesystem::path& native) {
#ifdef _WIN32
    const std::wstring& wide = native.native();
    return path::FromUtf16(std::u16string(wide.begin(), wide.end()));
#else
    return native.string();
#endif
}

bool Exists(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    // symlink_status looks at the link itself, which is why a dangling link counts as existing;
    // IsDirectory follows links instead.
    auto st = std::filesystem::symlink_status(Native(path), ec);
    return !ec && std::filesystem::exists(st);
}

bool IsDirectory(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_directory(Native(path), ec);
}

bool CreateDir(const std::string& path) {
    std::error_code ec;
    // False also when the folder was there already, so false alone does not mean that the folder
    // is missing.
    return std::filesystem::create_directory(Native(path), ec);
}

std::string CurrentDir() {
    std::error_code ec;
    return FromNative(std::filesystem::current_path(ec));
}

bool SetCurrentDir(const std::string& path) {
    std::error_code ec;
    std::filesystem::current_path(Native(path), ec);
    return !ec;
}

bool DeleteFile(const std::string& path) {
    std::error_code ec;
    // Removes a link rather than its target, and an empty folder as well as a file; false when
    // nothing lay there.
    return std::filesystem::remove(Native(path), ec);
}

bool RemoveEmptyFolder(const std::string& path) {
    if (os::KindAt(path) != os::EntryKind::Folder) return false;
    std::error_code ec;
    if (!std::filesystem::is_empty(Native(path), ec) || ec) return false;
    // A run works inside its working folder; Windows removes no folder that
    // is a process's current one, so step out to its parent first.
    const std::filesystem::path current = std::filesystem::current_path(ec);
    if (!ec && std::filesystem::equivalent(current, Native(path), ec))
        std::filesystem::current_path(Native(path).parent_path(), ec);
    // remove takes only an empty folder, so a file that appeared since the test above makes this
    // fail instead of being lost.
    return std::filesystem::remove(Native(path), ec) && !ec;
}

// With c a plain folder, "/a/./b//c/../d" becomes "/a/b/d". When the system cannot make the path
// absolute, it comes back unchanged.
std::string Absolute(const std::string& path) {
    std::error_code ec;
    auto abs = std::filesystem::absolute(Native(path), ec);
    if (ec) return path;
    // Rebuilt from its components, leaving out "." ones and empty ones
    // (doubled separators). ".." goes back over a folder that is no link;
    // any other is kept for the file system to resolve.
    std::filesystem::path out;
    for (const auto& part : abs) {
        if (part == "." || part.empty()) continue;
        // A ".." that was kept must not be cancelled by the next one: "/link/../.." would
        // otherwise shrink to "/link", a different place.
        if (part == ".." && out.has_relative_path() && out.filename() != ".." &&
            os::KindAt(FromNative(out)) == os::EntryKind::Folder) {
            out = out.parent_path();
            continue;
        }
        out /= part;
    }
    std::string s = FromNative(out);
    // A drive's root ("C:\") keeps its separator.
    const std::size_t keep = path::IsAbsolute(s) && s.size() >= 2 && s[1] == ':' ? 3 : 1;
    while (s.size() > keep && IsSeparator(s.back())) s.pop_back();
    return s;
}

void MakeOutputFolder(const std::string& path) {
    if (path.empty() || IsSeparator(path.back())) return;
    switch (os::KindAt(path)) {
    case os::EntryKind::Missing: {
        // MakeFolder's failure is judged by a second look at the path: only a real folder there
        // counts as success, so a link that turned up meanwhile still ends in the error.
        std::string why;
        // Made by someone else meanwhile is as good; any other failure says
        // the system's reason (a read-only folder, say) at once.
        if (os::MakeFolder(path, &why) || os::KindAt(path) == os::EntryKind::Folder) return;
        throw Error("Cannot write into " + path, "the folder cannot be made: " + why);
    }
    case os::EntryKind::Link:
        throw Error("Cannot write into " + path,
                    "it is a link, and nothing is written through links in the working directory; "
                    "remove the link or choose another working directory");
    default: return;
    }
}

void PrepareWorkDir(const std::string& path) {
    std::error_code ec;
    // create_directories returns false for a folder that already exists, so success is read from
    // ec and not from the result.
    std::filesystem::create_directories(Native(path), ec);
    std::string why;
    if (ec) why = ec.message();
    if (!ec && os::CanEnter(path, &why)) return;
    throw Error("Cannot use the working directory " + path, why + "; choose a folder that can be created and entered");
}

void CheckWorkDir(const std::string& path) {
    std::string why;
    if (os::CanEnter(path, &why)) return;
    throw Error("Cannot use the working directory " + path,
                why + "; a check makes no folder: give the folder the logs were extracted to");
}

void EnterWorkDir(const std::string& path) {
    std::string why;
    if (!os::ChangeDir(path, &why))
        throw Error("Cannot use the working directory " + path, "it cannot be entered: " + why);
}

bool IsSeparator(char c) {
#ifdef _WIN32
    // The colon counts too, so "C:name" splits into "C:" and "name".
    return c == '\\' || c == '/' || c == ':';
#else
    return c == '/';
#endif
}

std::string FileNamePart(std::string_view path) {
    // Counts i down to 1 and looks at i - 1, so the unsigned index never wraps and an empty path
    // skips the loop. For "logs/a.txt" the separator is found at i = 5 and the result is "a.txt";
    // FolderPart cuts at the same i and gives "logs/", so the two parts joined are the path again.
    for (std::size_t i = path.size(); i > 0; --i)
        if (IsSeparator(path[i - 1])) return std::string(path.substr(i));
    return std::string(path);
}

std::string FolderPart(std::string_view path) {
    for (std::size_t i = path.size(); i > 0; --i)
        if (IsSeparator(path[i - 1])) return std::string(path.substr(0, i));
    return {};
}

}  // namespace sorvane::fs
