/*
 * Starts the CLI with its outputs redirected to files and turns the way it ends into an exit code,
 * with one implementation for Windows and one for POSIX. A spawn function yields a child id, which
 * may then be interrupted or killed, and a single WaitStatus or ExitCode call finally collects the
 * child and releases the id. A failed start gives the id -1, which ExitCode passes through, so
 * callers can chain the two without a check between them.
 */
#include "support/cli_process.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/fs.h"
#include "platform/path.h"
#include "support/fixtures.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

// POSIX leaves it to the program to declare this; SpawnCli passes it on so that the child gets the
// tests' environment.
extern char** environ;
#endif

namespace sorvane::test {

#ifdef _WIN32

namespace {

std::wstring Wide(const std::string& text) {
    const std::u16string u = path::ToUtf16(text);
    return std::wstring(u.begin(), u.end());
}

// One argument quoted for CommandLineToArgvW and the C runtime's parser:
// backslashes are literal unless they come before a quote.
std::wstring Quoted(const std::wstring& arg) {
    std::wstring out = L"\"";
    std::size_t slashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++slashes;
            continue;
        }
        if (c == L'"') out.append(slashes * 2 + 1, L'\\');
        else out.append(slashes, L'\\');
        slashes = 0;
        out += c;
    }
    out.append(slashes * 2, L'\\');
    return out + L"\"";
}

// The CLI beside this test program: the build folder's path compiled in is
// a Unix one when the tests were cross-built.
std::wstring CliPath() {
    // The buffer holds the longest extended Windows path and is then cut to the length returned.
    // The +1 keeps the separator before the new file name.
    std::wstring self(32768, L'\0');
    self.resize(::GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
    return self.substr(0, self.find_last_of(L"\\/") + 1) + L"sorvane-cli.exe";
}

HANDLE OpenForChild(const std::string& path) {
    // The TRUE makes the handle inheritable, without which the child could not use it. The sharing
    // flags let a test read or delete the file while the child still runs.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return ::CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Starts the CLI with the command line given, its outputs in the two files.
// A new process group, so that a Ctrl+Break can be sent to it alone.
ChildId Start(const std::wstring& commandLine, const std::string& errPath, const std::string& outPath,
              DWORD flags = CREATE_NEW_PROCESS_GROUP) {
    HANDLE out = OpenForChild(outPath), err = OpenForChild(errPath);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    si.hStdInput = INVALID_HANDLE_VALUE;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into its command line, so it gets a private, writable copy.
    std::wstring line = commandLine;
    const std::wstring exe = CliPath();
    const BOOL ok = ::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &si, &pi);
    // The child has its own inherited copies by now. Keeping these open would leak two handles per
    // run, and they are closed before the result is checked so that a failed start releases them
    // too.
    if (out != INVALID_HANDLE_VALUE) ::CloseHandle(out);
    if (err != INVALID_HANDLE_VALUE) ::CloseHandle(err);
    if (!ok) return -1;
    ::CloseHandle(pi.hThread);
    return reinterpret_cast<ChildId>(pi.hProcess);
}

}  // namespace

ChildId SpawnCli(const std::vector<std::string>& args, const std::string& errPath, const std::string& outPath) {
    std::wstring line = Quoted(CliPath());
    for (const auto& a : args) line += L" " + Quoted(Wide(a));
    return Start(line, errPath, outPath);
}

// Closes the process handle, so the id is dead afterwards: wait once per child, and kill or
// interrupt it before that.
int WaitStatus(ChildId pid) {
    if (pid < 0) return -1;
    HANDLE h = reinterpret_cast<HANDLE>(pid);
    ::WaitForSingleObject(h, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(h, &code);
    ::CloseHandle(h);
    return static_cast<int>(code);
}

// The exit code 137 is the mark that ExitCode maps to -1. The handle stays open, so WaitStatus
// must still follow.
void KillChild(ChildId pid) { ::TerminateProcess(reinterpret_cast<HANDLE>(pid), 137); }

ChildId SpawnCliInConsole(const std::vector<std::string>& args, const std::string& errPath,
                          const std::string& outPath) {
    std::wstring line = Quoted(CliPath());
    for (const auto& a : args) line += L" " + Quoted(Wide(a));
    // This flag replaces the default CREATE_NEW_PROCESS_GROUP, which would make the child ignore
    // Ctrl+C. The hidden window comes from SW_HIDE in Start.
    return Start(line, errPath, outPath, CREATE_NEW_CONSOLE);
}

bool InterruptChild(ChildId pid, std::string* why) {
    // Ctrl+C goes to every process of a console: this one joins the
    // child's console for the moment, ignoring the event itself.
    const DWORD id = ::GetProcessId(reinterpret_cast<HANDLE>(pid));
    ::FreeConsole();
    // A process can be attached to one console at a time, hence the FreeConsole before this.
    if (!::AttachConsole(id)) {
        *why = "cannot join the child's console (error " + std::to_string(::GetLastError()) + ")";
        return false;
    }
    ::SetConsoleCtrlHandler(nullptr, TRUE);
    // Group 0 means all processes sharing the console, this one included, so ignoring must be
    // switched on first. The pause afterwards lets the event arrive before ignoring is switched
    // off again.
    const bool sent = ::GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
    if (!sent) *why = "no Ctrl+C could be sent (error " + std::to_string(::GetLastError()) + ")";
    ::Sleep(200);
    ::FreeConsole();
    // Back to the console the tests were started from, if any.
    ::AttachConsole(ATTACH_PARENT_PROCESS);
    ::SetConsoleCtrlHandler(nullptr, FALSE);
    return sent;
}

// A process ended by TerminateProcess reports the code it was given; there
// is no signal to tell it from an exit, so 137 stands for "killed".
int ExitCode(ChildId pid) {
    if (pid < 0) return -1;
    const int code = WaitStatus(pid);
    return code == 137 ? -1 : code;
}

int RunCliWithin(const std::vector<std::string>& args, int seconds, const std::string& errPath) {
    const ChildId pid = SpawnCli(args, errPath);
    if (pid < 0) return -1;
    HANDLE h = reinterpret_cast<HANDLE>(pid);
    // This wait leaves the handle open; ExitCode waits again, returns at once for the ended
    // process and closes it.
    if (::WaitForSingleObject(h, static_cast<DWORD>(seconds) * 1000) == WAIT_OBJECT_0) return ExitCode(pid);
    KillChild(pid);
    WaitStatus(pid);
    return kTimedOut;
}

CliOutput RunCliCaptured(const std::string& args, const std::string& scratchDir) {
    const std::string out = scratchDir + fs::kSep + "cli.out", err = scratchDir + fs::kSep + "cli.err";
    std::string converted = args;
    // No shell runs here: the text goes straight onto the command line, where 'a b' becomes "a b".
    // Every single quote is replaced, even an apostrophe inside a name.
    std::replace(converted.begin(), converted.end(), '\'', '"');
    const int code = ExitCode(Start(Quoted(CliPath()) + L" " + Wide(converted), err, out));
    return {code, ReadText(out), ReadText(err)};
}

#else

ChildId SpawnCli(const std::vector<std::string>& args, const std::string& errPath, const std::string& outPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> all = {SORVANE_CLI};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the strings of all, so all must be complete before this loop and outlive
    // the posix_spawn call. The list has to end with a null pointer.
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, SORVANE_CLI, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

int WaitStatus(ChildId pid) {
    int status = 0;
    // A signal arriving in the test process can break off the wait, which is then simply repeated.
    // A child can be reaped once only, so call this once per pid.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

void KillChild(ChildId pid) { ::kill(pid, SIGKILL); }

int ExitCode(ChildId pid) {
    if (pid < 0) return -1;
    const int status = WaitStatus(pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}


int RunCliWithin(const std::vector<std::string>& args, int seconds, const std::string& errPath) {
    const pid_t pid = SpawnCli(args, errPath);
    if (pid < 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        // WNOHANG returns 0 while the child runs, so the loop looks about every 10 ms. A finished
        // child is reaped right here and must not be waited for again.
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    // Reaps the killed child, which would otherwise remain as a zombie.
    WaitStatus(pid);
    return kTimedOut;
}

CliOutput RunCliCaptured(const std::string& args, const std::string& scratchDir) {
    const std::string out = scratchDir + "/cli.out", err = scratchDir + "/cli.err";
    // args stays unquoted so that the shell splits it. The paths added here are in single quotes
    // and so must not contain one.
    const std::string cmd = std::string("'") + SORVANE_CLI + "' " + args + " >'" + out + "' 2>'" + err + "'";
    const int raw = std::system(cmd.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadText(out), ReadText(err)};
}

#endif

int RunCli(const std::vector<std::string>& args, const std::string& errPath) {
    return ExitCode(SpawnCli(args, errPath));
}

std::vector<std::string> VisibleEntries(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        // Subfolders are listed too, but not entered. Iteration order is unspecified, hence the
        // sort below.
        const std::string name = fs::FromNative(e.path().filename());
        if (!name.empty() && name[0] != '.') out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace sorvane::test
