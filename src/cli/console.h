// The command-line tool's progress surface and dialogs.
#pragma once

#include <chrono>
#include <string>

#include "app/dialogs.h"
#include "platform/progress.h"

namespace sorvane {

// Result lines to standard output; a one-line progress display on standard
// error when that is a terminal, redrawn at most ten times a second.
class TConsoleSurface : public TProgressSurface {
public:
    TConsoleSurface();
    void Pump() override;
    // Clears the progress line.
    void Finish();

protected:
    void ShowResult(const std::string& line) override;

private:
    void Draw();
    bool terminal_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point lastDraw_{};
};

// Answers the run's questions from the command line.
class TConsoleDialogs : public TDialogs {
public:
    TConsoleDialogs(std::string workDir, std::string palette, bool overwrite = false)
        : workDir_(std::move(workDir)), palette_(std::move(palette)), overwrite_(overwrite) {}
    bool SelectDirectory(const std::string& start, std::string* chosen) override;
    bool SelectPalette(std::string* chosen) override;
    void ShowInformation(const std::string& text, const std::string& caption) override;
    // Extracts anyway with --overwrite; otherwise refuses the run with an
    // error naming the files.
    TEarlierWorkAnswer AskAboutEarlierWork(const std::string& workDir, const std::vector<std::string>& files,
                                           std::string_view replacing) override;

private:
    std::string workDir_;
    std::string palette_;
    bool overwrite_;
};

}  // namespace sorvane
