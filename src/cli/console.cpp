/*
 * Keeps result lines on standard output apart from a progress line that is erased and redrawn on
 * standard error. Pump draws the line at intervals, and ShowResult and Finish wipe it; drawn_
 * tells them whether there is one to wipe. The dialogs never wait for a user: they answer from
 * values given at construction, or throw.
 */
#include "cli/console.h"

#include "app/run_end.h"
#include "platform/error.h"

#include <cstdio>
#include <iostream>

#include "platform/terminal.h"

namespace sorvane {

TConsoleSurface::TConsoleSurface() : terminal_(StderrIsTerminal()) {}

void TConsoleSurface::ShowResult(const std::string& line) {
    // Without a terminal Pump never draws, so drawn_ stays false and no escape codes reach a
    // redirected standard error.
    if (drawn_) {
        std::fputs("\r\033[K", stderr);
        drawn_ = false;
    }
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

void TConsoleSurface::Pump() {
    if (!terminal_) return;
    auto now = std::chrono::steady_clock::now();
    if (now - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = now;
    // Buffered result lines go out first, so that they do not land on the progress line drawn
    // next.
    std::fflush(stdout);
    Draw();
}

void TConsoleSurface::Draw() {
    const int width = 30;
    // A maximum of zero or less becomes 100, which avoids dividing by zero; clamping pos keeps
    // filled within 0 to 30. For example, 45 of 200 gives 6 marks and 22%.
    const int max = ProgressMax() > 0 ? ProgressMax() : 100;
    const int pos = std::min(std::max(Progress(), 0), max);
    const int filled = pos * width / max;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(width, '.');
    std::string status = CurrentMessage();
    if (status.size() > 60) status = status.substr(0, 57) + "...";
    std::fprintf(stderr, "\r\033[K[%s] %3d%%  %s", bar.c_str(), pos * 100 / max, status.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void TConsoleSurface::Finish() {
    std::fflush(stdout);
    if (drawn_) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        drawn_ = false;
    }
}

bool TConsoleDialogs::SelectDirectory(const std::string&, std::string* chosen) {
    *chosen = workDir_;
    return true;
}

bool TConsoleDialogs::SelectPalette(std::string* chosen) {
    *chosen = palette_;
    // False tells the caller that no palette was given.
    return !palette_.empty();
}

TEarlierWorkAnswer TConsoleDialogs::AskAboutEarlierWork(const std::string& workDir,
                                                        const std::vector<std::string>& files,
                                                        std::string_view replacing) {
    if (overwrite_) return TEarlierWorkAnswer::Replace;
    throw Error("Nothing was extracted into " + workDir,
                EarlierWorkText(files) + ". Extract into another --workdir, or give --overwrite to extract anyway: " +
                    std::string(replacing));
}

void TConsoleDialogs::ShowInformation(const std::string& text, const std::string&) {
    std::cout << text << "\n";
}

}  // namespace sorvane
