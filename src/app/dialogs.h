// What a run asks of a person: the window shows dialogs, the command-line
// tool answers from its options, the tests inject answers.
#pragma once

#include <string>
#include <vector>

namespace sorvane {

// The answer to earlier work found where an extraction would write.
enum class TEarlierWorkAnswer {
    Replace,      // extract anyway: frames are written over, members go to "REP" names
    OtherFolder,  // keep them: choose another working directory
    Cancel,       // write nothing
};

// What a run asks of a person.
class TDialogs {
public:
    virtual ~TDialogs() = default;
    // The working directory, or nothing when cancelled. The run creates it.
    virtual bool SelectDirectory(const std::string& start, std::string* chosen) = 0;
    // The ACT palette of a font run, or nothing when cancelled.
    virtual bool SelectPalette(std::string* chosen) = 0;
    // The game's font (.tbf) that a check measures the texts of level blocks
    // against, or nothing when cancelled: the check goes on without it. Only
    // the window asks; the command line takes --font.
    virtual bool SelectFont(std::string* /*chosen*/) { return false; }
    // An information message with an OK button.
    virtual void ShowInformation(const std::string& text, const std::string& caption) = 0;
    // Files in workDir that this extraction would write over or leave out of
    // its log and whose content differs from what it would write (edits,
    // perhaps). Asked before anything of the run is written; `replacing`
    // says what extracting anyway does to them.
    virtual TEarlierWorkAnswer AskAboutEarlierWork(const std::string& workDir, const std::vector<std::string>& files,
                                                   std::string_view replacing) = 0;
};

}  // namespace sorvane
