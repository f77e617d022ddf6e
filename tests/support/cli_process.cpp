#include "support/cli_process.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>

#include "support/fixtures.h"

extern char** environ;

namespace sorvane::test {

pid_t SpawnCli(const std::vector<std::string>& args, const std::string& errPath, const std::string& outPath) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> all = {SORVANE_CLI};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, SORVANE_CLI, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

int WaitStatus(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

int ExitCode(pid_t pid) {
    if (pid < 0) return -1;
    const int status = WaitStatus(pid);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunCli(const std::vector<std::string>& args, const std::string& errPath) {
    return ExitCode(SpawnCli(args, errPath));
}

int RunCliWithin(const std::vector<std::string>& args, int seconds, const std::string& errPath) {
    const pid_t pid = SpawnCli(args, errPath);
    if (pid < 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    WaitStatus(pid);
    return kTimedOut;
}

CliOutput RunCliCaptured(const std::string& args, const std::string& scratchDir) {
    const std::string out = scratchDir + "/cli.out", err = scratchDir + "/cli.err";
    const std::string cmd = std::string("'") + SORVANE_CLI + "' " + args + " >'" + out + "' 2>'" + err + "'";
    const int raw = std::system(cmd.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadText(out), ReadText(err)};
}

std::vector<std::string> VisibleEntries(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (!name.empty() && name[0] != '.') out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace sorvane::test
