// What a run asks of a person: the window shows dialogs, the command-line
// tool answers from its options, the tests inject answers.
#pragma once

#include <string>

namespace sorvane {

// What a run asks of a person.
class TDialogs {
public:
    virtual ~TDialogs() = default;
    // The working directory, or nothing when cancelled. The run creates it.
    virtual bool SelectDirectory(const std::string& start, std::string* chosen) = 0;
    // The ACT palette of a font run, or nothing when cancelled.
    virtual bool SelectPalette(std::string* chosen) = 0;
    // An information message with an OK button.
    virtual void ShowInformation(const std::string& text, const std::string& caption) = 0;
};

}  // namespace sorvane
