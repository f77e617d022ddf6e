// Runs sorvane-cli as a child process, for tests that interrupt it or read its
// exit status.
#pragma once

#include <cstdint>
#include <string>
#include <vector>
#ifndef _WIN32
#include <sys/types.h>
#endif

namespace sorvane::test {

// A started child: its process id on POSIX, its process handle on Windows.
#ifdef _WIN32
using ChildId = std::intptr_t;
inline constexpr const char* kNullDevice = "NUL";
#else
using ChildId = pid_t;
inline constexpr const char* kNullDevice = "/dev/null";
#endif

// Starts sorvane-cli with its standard error in errPath and its standard
// output in outPath (discarded by default). Returns the child's id, or -1.
ChildId SpawnCli(const std::vector<std::string>& args, const std::string& errPath = kNullDevice,
               const std::string& outPath = kNullDevice);
// Waits for the child and returns its raw wait status (on Windows: its exit code).
int WaitStatus(ChildId pid);
// Ends the child at once (SIGKILL, TerminateProcess), without waiting for it.
void KillChild(ChildId pid);
#ifdef _WIN32
// Starts sorvane-cli in a console of its own (hidden), so that a Ctrl+C can
// be sent to it alone with InterruptChild; false with *why when none can.
ChildId SpawnCliInConsole(const std::vector<std::string>& args, const std::string& errPath,
                          const std::string& outPath);
bool InterruptChild(ChildId pid, std::string* why);
#endif
// Waits for the child; its exit code, or -1 when a signal ended it.
int ExitCode(ChildId pid);
// Runs sorvane-cli to its end; its exit code, or -1.
int RunCli(const std::vector<std::string>& args, const std::string& errPath = kNullDevice);
// Runs sorvane-cli for at most `seconds`; its exit code, -1 after a signal,
// or kTimedOut when it had to be killed (a hang).
inline constexpr int kTimedOut = -2;
int RunCliWithin(const std::vector<std::string>& args, int seconds, const std::string& errPath = kNullDevice);
// What a run through the shell printed, and its exit code (-1 after a signal).
struct CliOutput {
    int status;
    std::string out, err;
};
// Runs sorvane-cli through the shell with the argument text as given (quote
// paths yourself, in single quotes; on Windows they become double quotes for
// the command line), keeping both outputs in files under scratchDir.
CliOutput RunCliCaptured(const std::string& args, const std::string& scratchDir);

// Names in the folder that do not start with a dot, sorted.
std::vector<std::string> VisibleEntries(const std::string& dir);

}  // namespace sorvane::test
