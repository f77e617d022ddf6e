#include "platform/stream.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "platform/byteorder.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/text_format.h"

namespace sorvane {
namespace {

// why comes first, as its own argument: it is taken before anything built
// for the message can change what the system last reported.
[[noreturn]] void ThrowWriteFailed(const std::string& why, const std::string& path, std::uint64_t n,
                                   std::uint64_t offset) {
    ThrowStreamWrite(path + ": " + Num(n) + " bytes at offset " + Num(offset) + ": " + why);
}

constexpr std::size_t kFileBuffer = 64 * 1024;
// Copies go through a buffer small enough to stay in the processor's cache
// between the read and the write: with 1 MiB the kernel's copy into the page
// cache took two to three times as long, and varied from run to run.
constexpr std::size_t kCopyBuffer = 256 * 1024;
// A replacement file hands its bytes to the disk in steps of this size while
// it is written, so the flush before the commit has little left to do.
constexpr std::uint64_t kWriteBackStep = 8 * 1024 * 1024;
// And in steps of this size it is made durable on a second thread, so the
// disk's own flush overlaps the writing too.
constexpr std::uint64_t kBackgroundFlushStep = 64 * 1024 * 1024;

std::string RangeText(const TStream& s, std::uint64_t pos, std::uint64_t n) {
    return s.Name() + ": " + Num(n) + " bytes wanted at offset " + Num(pos) +
           ", stream holds " + Num(s.Size());
}

}  // namespace

// ---- TStream ----

void TStream::Read(void* buf, std::size_t n) {
    const std::uint64_t start = pos_;
    std::size_t got = n == 0 ? 0 : ReadSome(buf, n);
    if (got != n) {
        pos_ = start;
        ThrowStreamRead(RangeText(*this, start, n));
    }
}

void TStream::ReadApart(void* buf, std::size_t n) {
    const std::uint64_t start = pos_;
    std::size_t got = n == 0 ? 0 : ReadSomeApart(buf, n);
    if (got != n) {
        pos_ = start;
        ThrowStreamRead(RangeText(*this, start, n));
    }
}

void TStream::CopyFrom(TStream& src, std::uint64_t count, TCopyWrites writes) {
    if (count == 0) return;
    if (count > src.Remaining()) ThrowStreamRead(RangeText(src, src.Position(), count));
    if (auto* sink = dynamic_cast<TCountingStream*>(this)) {
        // Nothing is kept, so nothing needs reading: the range is known to lie in src.
        src.Seek(src.Position() + count);
        sink->Advance(count);
        return;
    }
    if (auto* mem = dynamic_cast<TMemoryStream*>(&src)) {
        Write(mem->Data() + mem->Position(), static_cast<std::size_t>(count));
        mem->Seek(mem->Position() + count);
        return;
    }
    // One buffer per thread, reused: no allocation per copied member.
    thread_local std::vector<std::uint8_t> buffer(kCopyBuffer);
    auto* file = writes == TCopyWrites::Direct ? dynamic_cast<TFileStream*>(this) : nullptr;
    // The copy knows its end: nothing after it is read ahead, unless it is
    // small: then the read cache is filled, and small records back to back
    // (a package's members) cost one read per cache window, not two.
    const bool small = count < kFileBuffer / 4;
    while (count > 0) {
        std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(count, buffer.size()));
        if (small)
            src.Read(buffer.data(), chunk);
        else
            src.ReadApart(buffer.data(), chunk);
        if (file)
            file->WriteThrough(buffer.data(), chunk);
        else
            Write(buffer.data(), chunk);
        count -= chunk;
    }
}

std::uint8_t TStream::ReadU8() {
    std::uint8_t b;
    Read(&b, 1);
    return b;
}

std::uint16_t TStream::ReadU16() {
    std::uint8_t b[2];
    Read(b, 2);
    return LoadU16(b);
}

std::uint32_t TStream::ReadU32() {
    std::uint8_t b[4];
    Read(b, 4);
    return LoadU32(b);
}

void TStream::WriteU8(std::uint8_t v) { Write(&v, 1); }

void TStream::WriteU16(std::uint16_t v) {
    std::uint8_t b[2];
    StoreU16(b, v);
    Write(b, 2);
}

void TStream::WriteU32(std::uint32_t v) {
    std::uint8_t b[4];
    StoreU32(b, v);
    Write(b, 4);
}

// ---- TMemoryStream ----

void TMemoryStream::SetSize(std::uint64_t size) { data_.resize(static_cast<std::size_t>(size)); }

std::size_t TMemoryStream::ReadSome(void* buf, std::size_t n) {
    if (pos_ >= data_.size()) return 0;
    std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, data_.size() - pos_));
    std::memcpy(buf, data_.data() + pos_, take);
    pos_ += take;
    return take;
}

void TMemoryStream::Write(const void* buf, std::size_t n) {
    if (n == 0) return;
    if (pos_ + n > data_.size()) data_.resize(static_cast<std::size_t>(pos_ + n));
    std::memcpy(data_.data() + pos_, buf, n);
    pos_ += n;
}

void TMemoryStream::LoadFromFile(const std::string& path) {
    TFileStream file(path, TFileStream::Mode::Read);
    data_.resize(static_cast<std::size_t>(file.Size()));
    pos_ = 0;
    file.Read(data_.data(), data_.size());
}

// ---- TCountingStream ----

std::size_t TCountingStream::ReadSome(void*, std::size_t) {
    ThrowInvalid(name_ + ": the bytes of a file that was only counted cannot be read back");
}

// ---- TFileStream ----

TFileStream::TFileStream(const std::string& path, Mode mode) : path_(path) {
    std::string why;
    os::OpenMode om = os::OpenMode::Read;
    switch (mode) {
    case Mode::Read: om = os::OpenMode::Read; break;
    case Mode::ReadWriteExclusive: om = os::OpenMode::ReadWriteExclusive; break;
    case Mode::Create: om = os::OpenMode::Create; break;
    case Mode::CreateGuarded: om = os::OpenMode::CreateGuarded; break;
    }
    handle_ = os::Open(path, om, &why, &size_);
    if (handle_ == os::kInvalidHandle) {
        if (mode == Mode::Create || mode == Mode::CreateGuarded) ThrowCannotCreate(path, why);
        ThrowCannotOpen(path, why);
    }
}

std::unique_ptr<TFileStream> TFileStream::OpenIfPresent(const std::string& path) {
    std::string why;
    std::uint64_t size = 0;
    // Opened first, looked for only when that fails: one call fewer for the
    // usual case of a file that is there.
    const os::Handle handle = os::Open(path, os::OpenMode::Read, &why, &size);
    if (handle == os::kInvalidHandle) {
        if (!fs::Exists(path)) return nullptr;
        ThrowCannotOpen(path, why);
    }
    std::unique_ptr<TFileStream> stream(new TFileStream(handle, path));
    stream->size_ = size;
    return stream;
}

std::unique_ptr<TFileStream> TFileStream::OpenToReadOnce(const std::string& path, bool readFirst) {
    std::unique_ptr<TFileStream> stream(new TFileStream(os::kInvalidHandle, path));
    std::string why;
    std::size_t got = 0;
    const os::Handle handle = os::OpenToReadOnce(path, readFirst ? stream->Buffer() : nullptr,
                                                 readFirst ? kFileBuffer : 0, &got, &stream->size_, &why);
    if (handle == os::kInvalidHandle) {
        if (!fs::Exists(path)) return nullptr;
        ThrowCannotOpen(path, why);
    }
    stream->handle_ = handle;
    stream->cacheStart_ = 0;
    stream->cacheLen_ = got;
    return stream;
}

TFileStream::TFileStream(os::Handle handle, std::string name) : path_(std::move(name)), handle_(handle) {}

std::uint8_t* TFileStream::Buffer() {
    // Made on first use: a member file written by one whole copy needs none.
    // Left unzeroed: every byte is written before it is read, and zeroing
    // 64 KiB per member file showed up in extraction profiles.
    if (!buf_) buf_ = std::make_unique_for_overwrite<std::uint8_t[]>(kFileBuffer);
    return buf_.get();
}

TFileStream::~TFileStream() {
    EndBackgroundFlush(nullptr);
    if (handle_ == os::kInvalidHandle) return;
    try {
        Flush();
    } catch (...) {
        // Already failing: the error that unwinds us is the one to report.
    }
    os::Close(handle_);
}

void TFileStream::Close() {
    if (handle_ == os::kInvalidHandle) return;
    Flush();
    os::Close(handle_);
    handle_ = os::kInvalidHandle;
}

void TFileStream::Flush() {
    if (pendLen_ == 0) return;
    std::size_t n = pendLen_;
    pendLen_ = 0;
    if (os::WriteAt(handle_, buf_.get(), n, pendStart_) != static_cast<std::int64_t>(n))
        ThrowWriteFailed(os::LastErrorText(), path_, n, pendStart_);
    Written(pendStart_ + n);
}

void TFileStream::Written(std::uint64_t end) {
    if (!earlyWriteBack_ || end <= writeBackFrom_ || end - writeBackFrom_ < kWriteBackStep) return;
    os::StartWriteBack(handle_, writeBackFrom_, end - writeBackFrom_);
    writeBackFrom_ = end;
    if (end - flushedTo_ < kBackgroundFlushStep) return;
    if (!flusher_) flusher_ = std::make_unique<TBackgroundFlush>(handle_);
    flusher_->Request();
    flushedTo_ = end;
}

bool TFileStream::EndBackgroundFlush(std::string* why) {
    if (!flusher_) return true;
    const bool flushed = flusher_->Wait(why);
    flusher_.reset();
    return flushed;
}

bool TFileStream::IsSameFileAs(const std::string& path) const { return os::SameFile(handle_, path); }

void TFileStream::SetSize(std::uint64_t size) {
    Flush();
    DropReadCache();
    if (!os::Truncate(handle_, size)) {
        const std::string why = os::LastErrorText();  // before building the message changes it
        ThrowStreamWrite(path_ + ": cannot set size " + Num(size) + ": " + why);
    }
    size_ = size;
}

std::size_t TFileStream::ReadSome(void* buf, std::size_t n) {
    Flush();
    if (pos_ >= size_ || n == 0) return 0;
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - pos_));
    auto* out = static_cast<std::uint8_t*>(buf);
    std::size_t done = 0;
    while (done < n) {
        if (cacheLen_ > 0 && pos_ >= cacheStart_ && pos_ < cacheStart_ + cacheLen_) {
            std::size_t off = static_cast<std::size_t>(pos_ - cacheStart_);
            std::size_t take = std::min(n - done, cacheLen_ - off);
            std::memcpy(out + done, buf_.get() + off, take);
            done += take;
            pos_ += take;
            continue;
        }
        if (n - done >= kFileBuffer) {
            // Large reads go straight into the caller's buffer.
            std::int64_t got = os::ReadAt(handle_, out + done, n - done, pos_);
            if (got <= 0) break;
            done += static_cast<std::size_t>(got);
            pos_ += static_cast<std::uint64_t>(got);
            continue;
        }
        std::int64_t got = os::ReadAt(handle_, Buffer(), kFileBuffer, pos_);
        if (got <= 0) break;
        cacheStart_ = pos_;
        cacheLen_ = static_cast<std::size_t>(got);
    }
    return done;
}

std::size_t TFileStream::ReadSomeApart(void* buf, std::size_t n) {
    Flush();
    if (pos_ >= size_ || n == 0) return 0;
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size_ - pos_));
    auto* out = static_cast<std::uint8_t*>(buf);
    std::size_t done = 0;
    if (cacheLen_ > 0 && pos_ >= cacheStart_ && pos_ < cacheStart_ + cacheLen_) {
        const std::size_t off = static_cast<std::size_t>(pos_ - cacheStart_);
        done = std::min(n, cacheLen_ - off);
        std::memcpy(out, buf_.get() + off, done);
        pos_ += done;
    }
    while (done < n) {
        const std::int64_t got = os::ReadAt(handle_, out + done, n - done, pos_);
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
        pos_ += static_cast<std::uint64_t>(got);
    }
    return done;
}

void TFileStream::Write(const void* buf, std::size_t n) {
    if (n == 0) return;
    DropReadCache();
    const auto* in = static_cast<const std::uint8_t*>(buf);
    if (n >= kFileBuffer && pendLen_ > 0 && pos_ == pendStart_ + pendLen_) {
        // A big write right behind buffered bytes (a record head, say): both in one call.
        const std::uint64_t start = pendStart_;
        const std::size_t pending = pendLen_;
        pendLen_ = 0;
        if (os::WriteTwoAt(handle_, buf_.get(), pending, in, n, start) != static_cast<std::int64_t>(pending + n))
            ThrowWriteFailed(os::LastErrorText(), path_, pending + n, start);
        Written(pos_ + n);
        pos_ += n;
        size_ = std::max(size_, pos_);
        return;
    }
    if (pendLen_ > 0 && (pos_ != pendStart_ + pendLen_ || pendLen_ + n > kFileBuffer)) Flush();
    if (n >= kFileBuffer) {
        if (os::WriteAt(handle_, in, n, pos_) != static_cast<std::int64_t>(n))
            ThrowWriteFailed(os::LastErrorText(), path_, n, pos_);
        Written(pos_ + n);
    } else {
        if (pendLen_ == 0) pendStart_ = pos_;
        std::memcpy(Buffer() + pendLen_, in, n);
        pendLen_ += n;
    }
    pos_ += n;
    size_ = std::max(size_, pos_);
}

void TFileStream::WriteThrough(const void* buf, std::size_t n) {
    if (n == 0) return;
    Flush();
    DropReadCache();
    if (os::WriteAt(handle_, buf, n, pos_) != static_cast<std::int64_t>(n))
        ThrowWriteFailed(os::LastErrorText(), path_, n, pos_);
    Written(pos_ + n);
    pos_ += n;
    size_ = std::max(size_, pos_);
}

// ---- TNewFile ----

TNewFile::TNewFile(const std::string& path) : stream_(path, TFileStream::Mode::Create) {}

std::unique_ptr<TNewFile> TNewFile::CreateExclusive(const std::string& path) {
    bool taken = false;
    std::string why;
    const os::Handle h = os::CreateNew(path, &taken, &why);
    if (h != os::kInvalidHandle) return std::unique_ptr<TNewFile>(new TNewFile(h, path));
    if (taken) return nullptr;
    ThrowCannotCreate(path, why);
}

std::unique_ptr<TNewFile> TNewFile::CreateExclusiveIn(const TOpenFolder& folder, const std::string& name,
                                                     const std::string& path) {
    bool taken = false;
    std::string why;
    const os::Handle h = os::CreateNewIn(folder.Handle(), name, &taken, &why);
    if (h != os::kInvalidHandle) return std::unique_ptr<TNewFile>(new TNewFile(h, path, folder.Handle(), name));
    if (taken) return nullptr;
    ThrowCannotCreate(path, why);
}

std::unique_ptr<TNewFile> TNewFile::CreateIn(const TOpenFolder& folder, const std::string& name,
                                            const std::string& path) {
    std::string why = "its folder could not be made or opened";
    const os::Handle h = folder.IsOpen() ? os::CreateOutputIn(folder.Handle(), name, &why) : os::kInvalidHandle;
    if (h == os::kInvalidHandle) ThrowCannotCreate(path, why);
    return std::unique_ptr<TNewFile>(new TNewFile(h, path, folder.Handle(), name));
}

TNewFile::~TNewFile() {
    if (finished_) return;
    // Dropped unwritten bytes and the cut file both go.
    stream_.pendLen_ = 0;
    stream_.Close();
    if (folder_ != os::kInvalidHandle)
        os::RemoveFileIn(folder_, name_);
    else
        os::RemoveFile(stream_.Path());
}

void TNewFile::Finish() {
    stream_.Close();
    finished_ = true;
}

// ---- TReplacementFile ----

namespace {

// The file a link leads to, or the path itself when it is no link.
std::string RealFile(const std::string& path) {
    std::error_code ec;
    auto real = std::filesystem::canonical(fs::Native(path), ec);
    return ec ? path : fs::FromNative(real);
}

// Replacing a file with other hard links would leave them with the old bytes.
void RefuseHardLinked(const std::string& path) {
    std::error_code ec;
    const auto links = std::filesystem::hard_link_count(fs::Native(path), ec);
    if (!ec && links > 1)
        ThrowCannotOpen(path, "it has " + Num(links) +
                                  " hard links, which a rewrite would part; make it a single file (copy it and "
                                  "replace the links by the copy) and run again");
}

}  // namespace

TReplacementFile::TReplacementFile(const std::string& target, Kind kind)
    : target_(kind == Kind::InPlace ? RealFile(target) : target), kind_(kind) {
    // The temporary file is made beside the real file, in the folder where
    // the rename happens, also when a link leads there from another file system.
    if (kind == Kind::InPlace) RefuseHardLinked(target_);
    std::string why;
    if (!os::CreateTempBeside(target_, &temp_, &why))
        ThrowCannotCreate(target, "no temporary file beside it: " + why);
    stream_.reset(new TFileStream(temp_.handle, target + " (new copy)"));
    stream_->earlyWriteBack_ = true;
    // The new copy takes the old file's extended attributes and access list
    // now, before any work: one that cannot be kept refuses the rewrite.
    if (!os::CopyExtendedAttributes(target_, temp_.handle, &why)) {
        stream_->handle_ = os::kInvalidHandle;
        os::DiscardTemp(temp_);
        ThrowCannotCreate(target, why);
    }
}

TReplacementFile::TReplacementFile(const TOpenFolder& folder, const std::string& name, const std::string& path)
    : target_(path), nameInFolder_(name), kind_(Kind::Output) {
    std::string why = "its folder could not be opened";
    if (!folder.IsOpen() || !os::CreateTempIn(folder.Handle(), name, &temp_, &why))
        ThrowCannotCreate(path, "no temporary file beside it: " + why);
    stream_.reset(new TFileStream(temp_.handle, path + " (new copy)"));
    stream_->earlyWriteBack_ = true;
}

TReplacementFile::TReplacementFile(const std::string& target, Kind kind, CountingTag)
    : target_(kind == Kind::InPlace ? RealFile(target) : target), kind_(kind) {
    if (kind == Kind::InPlace) RefuseHardLinked(target_);
    // The temporary file of a real replacement would be made in this folder.
    std::string why;
    if (!os::CanCreateBeside(target_, &why)) ThrowCannotCreate(target, "no temporary file beside it: " + why);
    counted_ = std::make_unique<TCountingStream>(target + " (new copy)");
}

std::unique_ptr<TReplacementFile> TReplacementFile::CountingOnly(const std::string& target, Kind kind) {
    return std::unique_ptr<TReplacementFile>(new TReplacementFile(target, kind, CountingTag{}));
}

TReplacementFile::~TReplacementFile() {
    if (committed_ || counted_) return;
    // The stream must not close the handle: DiscardTemp owns it.
    stream_->EndBackgroundFlush(nullptr);
    stream_->pendLen_ = 0;
    stream_->handle_ = os::kInvalidHandle;
    os::DiscardTemp(temp_);
}

std::unique_ptr<TFileStream> TReplacementFile::ReadBack() {
    if (counted_) ThrowInvalid(target_ + ": the new bytes of a checked file were only counted and cannot be read back");
    stream_->Flush();
    const os::Handle copy = os::Duplicate(stream_->handle_);
    if (copy == os::kInvalidHandle) ThrowCannotOpen(target_, "the new copy could not be opened again for reading");
    std::unique_ptr<TFileStream> reader(new TFileStream(copy, target_));
    reader->size_ = stream_->Size();
    return reader;
}

void TReplacementFile::Commit() {
    if (counted_) ThrowInvalid(target_ + ": a file that was only counted cannot be put in place");
    stream_->Flush();
    std::string why;
    if (!stream_->EndBackgroundFlush(&why)) ThrowCannotCreate(target_, why);
    const auto how = kind_ == Kind::InPlace ? os::ReplaceKind::InPlace : os::ReplaceKind::Output;
    if (!os::CommitTemp(temp_, nameInFolder_.empty() ? target_ : nameInFolder_, how, &why))
        ThrowCannotCreate(target_, why);
    stream_->handle_ = os::kInvalidHandle;
    committed_ = true;
}

}  // namespace sorvane
