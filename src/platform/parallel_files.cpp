#include "platform/parallel_files.h"

#include <algorithm>
#include <stdexcept>

namespace sorvane {

namespace {

// Takes the lock, trying for a moment before sleeping on it: it is held
// only for a few steps at a time, and a thread that sleeps on it costs two
// system calls (its own and the wake-up by the holder).
void Take(std::unique_lock<std::mutex>& lock) {
    for (int i = 0; i < 100; ++i) {
        if (lock.try_lock()) return;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    lock.lock();
}

int ChooseWorkers(int asked) {
    if (asked >= 0) return asked;
    // Two creators side by side are the gain; more only wait for the
    // folder's lock.
    return std::thread::hardware_concurrency() >= 2 ? 2 : 0;
}

}  // namespace

TParallelFiles::TParallelFiles(std::function<void(const TFile&)> made, std::function<void(TFile&)> taken,
                               int workers)
    : made_(std::move(made)), taken_(std::move(taken)), workerCount_(ChooseWorkers(workers)), slots_(kSlots) {}

TParallelFiles::~TParallelFiles() {
    std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
    Take(lock);
    PauseWorkers(lock);
    RollBackFrom(reported_);
    ending_ = true;
    work_.notify_all();
    lock.unlock();
    for (std::thread& worker : workers_) worker.join();
}

TParallelFiles::TFile& TParallelFiles::Next() {
    std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
    Take(lock);
    if (failed_) throw std::logic_error("TParallelFiles: a file was added after a failure was raised");
    ReportMade(lock);
    while (added_ - reported_ >= kSlots || (bytesHeld_ >= kMaxBytesHeld && added_ > reported_)) {
        if (MakesHere() && claimed_ < added_) {
            MakeHere(lock);
            continue;
        }
        work_.notify_all();
        waiting_ = true;
        wakeAt_ = std::min(reported_ + kBatch, reported_ + ahead_) - 1;
        done_.wait(lock, [&] { return FinishedThrough(wakeAt_); });
        waiting_ = false;
        ReportMade(lock);
    }
    TFile& file = SlotOf(added_).File;
    file.Folder = nullptr;
    file.Nothing = false;
    if (!spare_.empty()) {
        file.Bytes.swap(spare_.back());
        spare_.pop_back();
    }
    file.Bytes.clear();
    return file;
}

void TParallelFiles::Add() {
    std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
    Take(lock);
    TSlot& slot = SlotOf(added_);
    slot.State = TState::Queued;
    slot.Error = nullptr;
    bytesHeld_ += slot.File.Bytes.capacity();
    ++added_;
    // Made here and now, in order, with no workers, and for a while after a
    // file had to be settled (the names of a second extraction into the
    // same folder are all taken).
    if (MakesHere()) {
        MakeHere(lock);
        return;
    }
    if (workers_.empty()) StartWorkers();
    const auto awake = static_cast<std::uint64_t>(workerCount_ - idleWorkers_);
    const bool wake = idleWorkers_ > 0 && added_ - claimed_ >= kBatch * (awake + 1);
    lock.unlock();
    if (wake) work_.notify_one();
}

void TParallelFiles::Settle() {
    std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
    Take(lock);
    // After a failure was raised nothing more is made.
    if (failed_) return;
    for (;;) {
        if (MakesHere()) MakeHere(lock);
        ReportMade(lock);
        if (reported_ == added_) return;
        work_.notify_all();
        waiting_ = true;
        wakeAt_ = std::min(added_, reported_ + ahead_) - 1;
        done_.wait(lock, [&] { return FinishedThrough(wakeAt_); });
        waiting_ = false;
    }
}

TParallelFiles::TState TParallelFiles::Make(TSlot& slot) const {
    TFile& file = slot.File;
    if (file.Nothing) return TState::Made;
    try {
        const std::unique_ptr<TNewFile> out = taken_ ? TNewFile::CreateExclusiveIn(*file.Folder, file.Name, file.Path)
                                                     : TNewFile::CreateIn(*file.Folder, file.Name, file.Path);
        if (!out) return TState::Taken;
        if (!file.Bytes.empty()) out->Stream().WriteThrough(file.Bytes.data(), file.Bytes.size());
        out->Finish();
        return TState::Made;
    } catch (...) {
        slot.Error = std::current_exception();
        return TState::Failed;
    }
}

void TParallelFiles::MakeHere(std::unique_lock<std::mutex>& lock) {
    // One at a time, each reported before the next is made: settling one
    // then has nothing made after it to undo.
    while (MakesHere() && claimed_ < added_) {
        TSlot& slot = SlotOf(claimed_++);
        slot.State = TState::Running;
        lock.unlock();
        const TState state = Make(slot);
        Take(lock);
        slot.State = state;
        if (inlineLeft_ > 0 && state == TState::Made && --inlineLeft_ == 0) ahead_ = kAheadAfterSettling;
        ReportMade(lock);
    }
}

void TParallelFiles::StartWorkers() {
    for (int i = 0; i < workerCount_; ++i) workers_.emplace_back([this] { Work(); });
}

void TParallelFiles::Work() {
    // Wake-ups are sent with the lock dropped: a thread woken while it is
    // held would only wait for it again.
    bool wakeCaller = false;
    std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
    Take(lock);
    for (;;) {
        while (!ending_ && (paused_ || claimed_ >= added_ || claimed_ >= reported_ + ahead_)) {
            if (wakeCaller) {
                wakeCaller = false;
                lock.unlock();
                done_.notify_all();
                Take(lock);
                continue;
            }
            ++idleWorkers_;
            work_.wait(lock);
            --idleWorkers_;
        }
        if (ending_) break;
        TSlot& slot = SlotOf(claimed_++);
        slot.State = TState::Running;
        ++running_;
        lock.unlock();
        if (wakeCaller) done_.notify_all();
        const TState state = Make(slot);
        Take(lock);
        slot.State = state;
        --running_;
        wakeCaller = (paused_ && running_ == 0) || (waiting_ && FinishedThrough(wakeAt_));
    }
    lock.unlock();
    if (wakeCaller) done_.notify_all();
}

bool TParallelFiles::FinishedThrough(std::uint64_t seq) const {
    for (std::uint64_t s = reported_; s <= seq && s < added_; ++s) {
        const TState state = slots_[s % kSlots].State;
        if (state == TState::Queued || state == TState::Running) return false;
    }
    return true;
}

void TParallelFiles::ReportMade(std::unique_lock<std::mutex>& lock) {
    while (reported_ < added_) {
        TSlot& first = SlotOf(reported_);
        if (first.State == TState::Queued || first.State == TState::Running) return;
        if (first.State != TState::Made) SettleOne(lock, first);
        // The run of files made from here is reported with the lock dropped
        // once: no worker touches a made file, and only this thread adds.
        const std::uint64_t begin = reported_;
        std::uint64_t end = begin + 1;
        while (end < added_ && SlotOf(end).State == TState::Made) ++end;
        for (std::uint64_t s = begin; s < end; ++s) SlotOf(s).State = TState::Free;
        reported_ = end;
        ahead_ = std::min(kSlots, ahead_ * 2);
        // Workers held back by how far ahead they may go can go on.
        const bool wake = idleWorkers_ > 0 && claimed_ < added_ && claimed_ < reported_ + ahead_;
        lock.unlock();
        if (wake) work_.notify_all();
        for (std::uint64_t s = begin; s < end; ++s) {
            TFile& file = SlotOf(s).File;
            made_(file);
            // The buffer goes back for a later file; the slot keeps none.
            bytesHeld_ -= std::min(bytesHeld_, file.Bytes.capacity());
            if (file.Bytes.capacity() > 0) {
                spare_.emplace_back().swap(file.Bytes);
            }
        }
        Take(lock);
    }
}

void TParallelFiles::SettleOne(std::unique_lock<std::mutex>& lock, TSlot& slot) {
    PauseWorkers(lock);
    const bool madeAfter = RollBackFrom(reported_ + 1);
    // Files made ahead of this one were made in vain: the next files are
    // made here, then workers go on with few ahead, more as files are
    // reported.
    ahead_ = 0;
    inlineLeft_ = kInlineAfterSettling;
    // Alone now, as a run that makes one file after another would meet it:
    // made again, unless it was taken and no later file was made, which
    // leaves it taken. Until it is settled, a raise ends the run of files.
    failed_ = true;
    lock.unlock();
    TState state = slot.State;
    if (state == TState::Failed || madeAfter) {
        slot.Error = nullptr;
        state = Make(slot);
    }
    if (state == TState::Taken) {
        taken_(slot.File);
        state = TState::Made;
    }
    if (state == TState::Failed) std::rethrow_exception(slot.Error);
    Take(lock);
    failed_ = false;
    slot.State = state;
    // No wake-up: workers make nothing until ahead_ grows again, and
    // ReportMade wakes them then.
    paused_ = false;
}

void TParallelFiles::PauseWorkers(std::unique_lock<std::mutex>& lock) {
    paused_ = true;
    done_.wait(lock, [&] { return running_ == 0; });
}

bool TParallelFiles::RollBackFrom(std::uint64_t seq) {
    bool made = false;
    for (std::uint64_t s = seq; s < claimed_; ++s) {
        TSlot& slot = SlotOf(s);
        if (slot.State == TState::Made && !slot.File.Nothing) {
            os::RemoveFileIn(slot.File.Folder->Handle(), slot.File.Name);
            made = true;
        }
        // A failed file was removed by its TNewFile; a taken one made nothing.
        slot.State = TState::Queued;
        slot.Error = nullptr;
    }
    claimed_ = std::min(claimed_, seq);
    return made;
}

}  // namespace sorvane
