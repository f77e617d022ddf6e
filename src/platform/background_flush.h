// Makes the written part of a file durable on a second thread while the
// writer goes on: the final flush before a commit then has little left to
// wait for. A virtual disk with a write cache of its own does most of its
// work in the flush, so this overlaps it with the writing.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "platform/os.h"

namespace sorvane {

class TBackgroundFlush {
public:
    explicit TBackgroundFlush(os::Handle handle) : handle_(handle) {}
    // Waits for a flush under way: the handle must outlive it.
    ~TBackgroundFlush() { Join(); }
    TBackgroundFlush(const TBackgroundFlush&) = delete;
    TBackgroundFlush& operator=(const TBackgroundFlush&) = delete;

    // Starts a flush of what the file holds now, unless one is still under
    // way (then this one is skipped: the next request or the final flush
    // covers its bytes). Never waits.
    void Request();
    // Waits for a flush under way. False when any flush failed; *why then
    // says what the system reported. A failed flush must fail the commit:
    // the system reports a lost write to one flush only.
    bool Wait(std::string* why);

private:
    void Join();

    os::Handle handle_;
    std::thread thread_;
    std::atomic<bool> busy_{false};
    // Written by the flushing thread, read only after joining it.
    bool failed_ = false;
    std::string why_;
};

}  // namespace sorvane
