// Makes many small new files on worker threads while the caller prepares the
// next ones. Creating a file in a folder costs most of an extraction's time,
// in the kernel, and two threads creating side by side take about 0.7 of the
// time of one. What comes out is exactly what making the files one after
// another, in the order they were added, gives:
// - each file is made with one exclusive opening at its name, one write and
//   a close, on a worker;
// - files are reported (the `made` callback) in order, on the caller's
//   thread, and only once they are whole;
// - a file whose name is taken, or whose making failed, is settled in order:
//   the workers stop, the files made after it are removed, and it is made
//   again alone, on the caller's thread (a taken name with no file made
//   after it stays taken without a second try). A name still taken goes to
//   the `taken` callback (the caller's own way, a REP name say); a failure
//   still there is raised, as a sequential run raises it. So a name taken by
//   a later file of the same run, or room used by later files, never
//   changes what an earlier file gets. The next files are then made on the
//   caller's thread for a while, and workers take over again gradually: a
//   second extraction into the same folder meets a taken name at every
//   file;
// - a file never written whole is removed (as by TNewFile).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/stream.h"

namespace sorvane {

class TParallelFiles {
public:
    // One file to make, filled in by the caller between Next and Add.
    struct TFile {
        const TOpenFolder* Folder = nullptr;  // held open until the file is reported
        std::string Name;                     // in Folder
        std::string Path;                     // for messages and reports
        std::vector<std::uint8_t> Bytes;      // empty, with room kept from an earlier file
        std::string Label;                    // the caller's own text for its report
        std::uint32_t Index = 0;              // the caller's own number
        bool Nothing = false;                 // no file: only reported, in order
    };
    // Files of at most this many bytes go through the workers; bigger ones
    // are made by the caller after Settle.
    static constexpr std::size_t kMaxBytes = 128 * 1024;

    // workers: -1 chooses by the machine (none on a single core: every file
    // is then made in Add, in order). With no `taken` (names that never
    // meet in one run, like numbered frames), a file already at a name is
    // replaced by a new one where it is made.
    TParallelFiles(std::function<void(const TFile&)> made, std::function<void(TFile&)> taken, int workers = -1);
    // Waits for the workers; files made and not reported are removed, as if
    // never made. Nothing is raised from here: a caller that meets an error
    // of its own calls Settle first, so the files before it stay.
    ~TParallelFiles();
    TParallelFiles(const TParallelFiles&) = delete;
    TParallelFiles& operator=(const TParallelFiles&) = delete;

    // The slot for the next file; waits while all are in use, reporting the
    // files made meanwhile. Raises the failure of an earlier file.
    TFile& Next();
    // Hands the slot from Next over. Raises the failure of an earlier file,
    // as Next does.
    void Add();
    // Waits until every file added is made and reported; raises the first
    // failure.
    void Settle();

private:
    enum class TState : std::uint8_t { Free, Queued, Running, Made, Taken, Failed };
    struct TSlot {
        TFile File;
        TState State = TState::Free;
        std::exception_ptr Error;
    };
    // Up to kSlots files, holding at most kMaxBytesHeld of buffers, wait or
    // are being made: enough for the workers to go on while the caller's
    // thread is busy for a while (a window drawing its results pane).
    static constexpr std::uint64_t kSlots = 1024;
    static constexpr std::size_t kMaxBytesHeld = 8 * 1024 * 1024;
    // A sleeping worker is woken once this many files wait for each worker
    // awake, and a waiting caller once this many are made: few wake-ups per
    // file, and a second worker only when one does not keep up.
    static constexpr std::uint64_t kBatch = 32;
    static constexpr std::uint64_t kAheadAfterSettling = 2;
    static constexpr std::uint64_t kInlineAfterSettling = 64;

    TSlot& SlotOf(std::uint64_t seq) { return slots_[seq % kSlots]; }
    // Makes the file: Made, Taken or Failed (with the error kept).
    TState Make(TSlot& slot) const;
    void Work();
    void StartWorkers();
    bool MakesHere() const { return workerCount_ == 0 || inlineLeft_ > 0; }
    // Makes the files queued and not taken by a worker, in order, on the
    // caller's thread (no worker runs one then), and reports them.
    void MakeHere(std::unique_lock<std::mutex>& lock);
    // Reports the files made in order from reported_, settling one that is
    // taken or failed. Runs with the lock held; drops it around callbacks.
    void ReportMade(std::unique_lock<std::mutex>& lock);
    void SettleOne(std::unique_lock<std::mutex>& lock, TSlot& slot);
    // Waits until no worker runs a file and none takes a new one.
    void PauseWorkers(std::unique_lock<std::mutex>& lock);
    // Removes the files made from seq on and queues them again; true when
    // there was one.
    bool RollBackFrom(std::uint64_t seq);
    bool FinishedThrough(std::uint64_t seq) const;

    std::function<void(const TFile&)> made_;
    std::function<void(TFile&)> taken_;
    int workerCount_;
    std::vector<std::thread> workers_;
    std::vector<TSlot> slots_;
    // Buffers of reported files, handed out again by Next (caller's thread
    // only), and the room of the buffers in files not yet reported.
    std::vector<std::vector<std::uint8_t>> spare_;
    std::size_t bytesHeld_ = 0;

    std::mutex mutex_;
    std::condition_variable work_;  // workers wait here for files
    std::condition_variable done_;  // the caller waits here for made files
    std::uint64_t added_ = 0;      // files handed over
    std::uint64_t claimed_ = 0;    // the next file a worker takes
    std::uint64_t reported_ = 0;   // the next file to report
    // How far past reported_ workers may make files: all slots, but few
    // after a file had to be settled, so that a run of taken names does not
    // make and remove the files ahead of each again and again.
    std::uint64_t ahead_ = kSlots;
    // Files still to be made on the caller's thread after settling one
    // (workers make none meanwhile: ahead_ is 0).
    std::uint64_t inlineLeft_ = 0;
    int running_ = 0;
    int idleWorkers_ = 0;
    bool paused_ = false;
    bool ending_ = false;
    bool waiting_ = false;         // the caller waits for [reported_, wakeAt_]
    std::uint64_t wakeAt_ = 0;
    bool failed_ = false;          // a failure was raised: nothing more is made
};

}  // namespace sorvane
