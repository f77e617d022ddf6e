#include "platform/background_flush.h"

#include <system_error>

namespace sorvane {

void TBackgroundFlush::Request() {
    if (busy_.load()) return;
    Join();
    busy_.store(true);
    try {
        thread_ = std::thread([this] {
            std::string why;
            if (!os::FlushData(handle_, &why) && !failed_) {
                failed_ = true;
                why_ = why;
            }
            busy_.store(false);
        });
    } catch (const std::system_error&) {
        // No thread to be had: the final flush does all the work, as without this.
        busy_.store(false);
    }
}

void TBackgroundFlush::Join() {
    if (thread_.joinable()) thread_.join();
}

bool TBackgroundFlush::Wait(std::string* why) {
    Join();
    if (failed_ && why) *why = why_;
    return !failed_;
}

}  // namespace sorvane
