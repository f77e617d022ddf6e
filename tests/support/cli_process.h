// Runs sorvane-cli as a child process, for tests that interrupt it or read its
// exit status.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace sorvane::test {

// Starts sorvane-cli with its standard error in errPath and its standard
// output in outPath (discarded by default). Returns the child's id, or -1.
pid_t SpawnCli(const std::vector<std::string>& args, const std::string& errPath = "/dev/null",
               const std::string& outPath = "/dev/null");
// Waits for the child and returns its raw wait status.
int WaitStatus(pid_t pid);
// Waits for the child; its exit code, or -1 when a signal ended it.
int ExitCode(pid_t pid);
// Runs sorvane-cli to its end; its exit code, or -1.
int RunCli(const std::vector<std::string>& args, const std::string& errPath = "/dev/null");
// Runs sorvane-cli for at most `seconds`; its exit code, -1 after a signal,
// or kTimedOut when it had to be killed (a hang).
inline constexpr int kTimedOut = -2;
int RunCliWithin(const std::vector<std::string>& args, int seconds, const std::string& errPath = "/dev/null");
// What a run through the shell printed, and its exit code (-1 after a signal).
struct CliOutput {
    int status;
    std::string out, err;
};
// Runs sorvane-cli through the shell with the argument text as given (quote
// paths yourself), keeping both outputs in files under scratchDir.
CliOutput RunCliCaptured(const std::string& args, const std::string& scratchDir);

// Names in the folder that do not start with a dot, sorted.
std::vector<std::string> VisibleEntries(const std::string& dir);

}  // namespace sorvane::test
