// A frame bitmap extracted by a run into a working directory and inserted
// back by a run over the result log, as a user does it.
#pragma once

#include <memory>
#include <string>

#include "support/fixtures.h"

namespace sorvane::test {

struct FrameRunRig {
    TempDir dir;
    std::string name;
    std::string tbb;
    std::string work = dir / "work";
    Bytes original;
    std::unique_ptr<SessionRig> last;  // the last run

    explicit FrameRunRig(const Bytes& file, const std::string& fileName = "hero.tbb");
    void Run(TJobKind kind, const std::string& item);
    void Insert() { Run(jkLog, work + "/result.log"); }
    // A fresh working directory and the frame bitmap extracted into it.
    void ExtractAgain();
    std::string Frame(int i) const { return work + "/" + name + "/Frame_" + std::to_string(i) + ".bmp"; }
    Bytes Now() const { return ReadFile(tbb); }
};

}  // namespace sorvane::test
