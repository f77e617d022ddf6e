/*
 * Writes a frame bitmap into a temporary directory and drives extract and insert jobs on it
 * through sessions.
 */
#include "support/frame_rig.h"

#include <filesystem>

namespace sorvane::test {

FrameRunRig::FrameRunRig(const Bytes& file, const std::string& fileName)
    : name(fileName), tbb(dir / fileName), original(file) {
    std::filesystem::create_directories(work);
    WriteFile(tbb, original);
    Run(jkTBB, tbb);
}

void FrameRunRig::Run(TJobKind kind, const std::string& item) {
    // Replacing the rig gives each run a fresh session; the rig of the previous run is destroyed
    // here.
    last = std::make_unique<SessionRig>();
    last->dialogs.directory = work;
    last->session.FileKind = kind;
    last->session.JobList = {item};
    last->session.Run();
}

void FrameRunRig::ExtractAgain() {
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work);
    Run(jkTBB, tbb);
}

}  // namespace sorvane::test
