// Shared test helpers: scratch folders, file bytes, a recording progress
// surface, scripted dialogs, and generators for the game's file formats.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/session.h"
#include "app/dialogs.h"
#include "platform/fs.h"
#include "platform/progress.h"

namespace sorvane::test {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder under the system's temporary folder, removed with its content.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + fs::kSep + name; }

private:
    std::string path_;
};

Bytes ReadFile(const std::string& path);
std::string ReadText(const std::string& path);
void WriteFile(const std::string& path, const Bytes& bytes);
void WriteText(const std::string& path, const std::string& text);
// Every regular file below root, as paths relative to it, sorted.
std::vector<std::string> ListFiles(const std::string& root);

// Records everything shown on it; Pump can run a callback (to click Stop).
class RecordingSurface : public TProgressSurface {
public:
    std::vector<std::string> results;
    std::vector<std::string> messages;  // every CurrentMessage set, in order
    std::vector<int> progressSeen;      // every Progress position set
    std::vector<int> totalSeen;         // every Total position set
    int pumps = 0;
    bool stopEnabled = false, saveLogEnabled = false;
    std::function<void()> onPump;

    void Pump() override {
        ++pumps;
        if (onPump) onPump();
    }
    void SetStopEnabled(bool on) override { stopEnabled = on; }
    void SetSaveLogEnabled(bool on) override { saveLogEnabled = on; }

protected:
    void ShowCurrentMessage() override { messages.push_back(CurrentMessage()); }
    void ShowProgress() override { progressSeen.push_back(Progress()); }
    void ShowTotal() override { totalSeen.push_back(Total()); }
    void ShowResult(const std::string& line) override { results.push_back(line); }
    void ShowResultsCleared() override { results.clear(); }
};

// Answers the run's questions from fields set by the test.
class ScriptedDialogs : public TDialogs {
public:
    bool directoryOk = true;
    std::string directory;
    bool paletteOk = true;
    std::string palette;
    std::vector<std::string> shown;  // "caption|text" of every message

    bool SelectDirectory(const std::string&, std::string* chosen) override {
        *chosen = directory;
        return directoryOk;
    }
    bool SelectPalette(std::string* chosen) override {
        *chosen = palette;
        return paletteOk;
    }
    void ShowInformation(const std::string& text, const std::string& caption) override {
        shown.push_back(caption + "|" + text);
    }
    // Answers to earlier work, in turn; Cancel once they run out. The files
    // of every question are kept.
    std::vector<TEarlierWorkAnswer> earlierAnswers;
    std::vector<std::vector<std::string>> earlierAsked;
    TEarlierWorkAnswer AskAboutEarlierWork(const std::string&, const std::vector<std::string>& files,
                                           std::string_view) override {
        earlierAsked.push_back(files);
        if (earlierAsked.size() > earlierAnswers.size()) return TEarlierWorkAnswer::Cancel;
        return earlierAnswers[earlierAsked.size() - 1];
    }
};

// A session wired to a recording surface and scripted dialogs.
struct SessionRig {
    RecordingSurface surface;
    ScriptedDialogs dialogs;
    TSession session{surface, dialogs};
};

// ---- package (.tbv) generator ----
struct TbvMember {
    std::string name;    // up to 24 bytes; longer names are cut to the field
    Bytes data;
    std::uint32_t tag = 0;
};
// Header of 41 bytes (count at 11), directory, then records back to back.
// header bytes other than the count are filled with a recognisable pattern.
Bytes MakeTbv(const std::vector<TbvMember>& members);
Bytes Pattern(std::size_t size, std::uint32_t seed);

std::uint16_t U16At(const Bytes& b, std::size_t at);
std::uint32_t U32At(const Bytes& b, std::size_t at);
void PutU16(Bytes& b, std::size_t at, std::uint16_t v);
void PutU32(Bytes& b, std::size_t at, std::uint32_t v);

}  // namespace sorvane::test
