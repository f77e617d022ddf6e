// Byte streams: files and memory buffers behind one interface with a position,
// a size that can be set, exact reads and writes, and copies of exactly N bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/background_flush.h"
#include "platform/os.h"

namespace sorvane {

// How a copy writes to a file: through its buffer, which gathers small
// writes, or each chunk in one write of its own, which spares a file that
// the copy writes whole a second copy of its bytes (and the buffer itself).
enum class TCopyWrites { Buffered, Direct };

class TStream {
public:
    virtual ~TStream() = default;
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;

    virtual std::uint64_t Size() const = 0;
    // Cuts or extends (with zeros) the stream; the position is kept.
    virtual void SetSize(std::uint64_t size) = 0;
    std::uint64_t Position() const { return pos_; }
    void Seek(std::uint64_t pos) { pos_ = pos; }
    std::uint64_t Remaining() const { return pos_ < Size() ? Size() - pos_ : 0; }

    // Reads up to n bytes at the position; returns the count read.
    virtual std::size_t ReadSome(void* buf, std::size_t n) = 0;
    // Reads exactly n bytes or raises "Stream read error" naming the range.
    void Read(void* buf, std::size_t n);
    // Like Read, for bytes whose neighbours are not wanted next: a file
    // stream takes what its read cache holds and reads only the rest, without
    // filling the cache, so no byte past the range is read.
    void ReadApart(void* buf, std::size_t n);
    // Writes exactly n bytes at the position, extending the stream as needed.
    virtual void Write(const void* buf, std::size_t n) = 0;
    // Copies exactly count bytes from src's position to this stream's position,
    // through a fixed-size buffer. A count of 0 copies nothing.
    void CopyFrom(TStream& src, std::uint64_t count, TCopyWrites writes = TCopyWrites::Buffered);

    std::uint8_t ReadU8();
    std::uint16_t ReadU16();
    std::uint32_t ReadU32();
    void WriteU8(std::uint8_t v);
    void WriteU16(std::uint16_t v);
    void WriteU32(std::uint32_t v);
    void Write(const std::string& bytes) { Write(bytes.data(), bytes.size()); }

    // A name for error messages: the file's path, or "memory".
    virtual std::string Name() const = 0;

protected:
    // ReadSome for ReadApart.
    virtual std::size_t ReadSomeApart(void* buf, std::size_t n) { return ReadSome(buf, n); }

    std::uint64_t pos_ = 0;
};

class TMemoryStream final : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<std::uint8_t> bytes) : data_(std::move(bytes)) {}

    std::uint64_t Size() const override { return data_.size(); }
    void SetSize(std::uint64_t size) override;
    std::size_t ReadSome(void* buf, std::size_t n) override;
    void Write(const void* buf, std::size_t n) override;
    using TStream::Write;
    std::string Name() const override { return "memory"; }

    void Clear() { data_.clear(); pos_ = 0; }
    std::uint8_t* Data() { return data_.data(); }
    const std::uint8_t* Data() const { return data_.data(); }
    std::vector<std::uint8_t>& Bytes() { return data_; }
    const std::vector<std::uint8_t>& Bytes() const { return data_; }
    // Replaces the content with the whole of a file.
    void LoadFromFile(const std::string& path);

private:
    std::vector<std::uint8_t> data_;
};

// A stream that keeps no bytes: a write only moves the position and grows
// the size, and a copy into it reads nothing from its source. A check builds
// its new files into one to learn their exact sizes without making them.
class TCountingStream final : public TStream {
public:
    explicit TCountingStream(std::string name) : name_(std::move(name)) {}

    std::uint64_t Size() const override { return size_; }
    void SetSize(std::uint64_t size) override { size_ = size; }
    // Its bytes were never kept: reading them is a fault of the caller.
    std::size_t ReadSome(void* buf, std::size_t n) override;
    void Write(const void*, std::size_t n) override { Advance(n); }
    using TStream::Write;
    std::string Name() const override { return name_; }

    // Counts n bytes written at the position.
    void Advance(std::uint64_t n) {
        pos_ += n;
        if (pos_ > size_) size_ = pos_;
    }

private:
    std::string name_;
    std::uint64_t size_ = 0;
};

class TFileStream final : public TStream {
public:
    enum class Mode { Read, ReadWriteExclusive, Create, CreateGuarded };
    // Raises "Cannot open file %s" (Read, ReadWriteExclusive) or
    // "Cannot create file %s" (Create, CreateGuarded) on failure.
    // Create replaces any file of the name; CreateGuarded fails without
    // touching a file that is open elsewhere; ReadWriteExclusive shuts out
    // every other opening while it is open.
    TFileStream(const std::string& path, Mode mode);
    // Opens for reading, or gives nullptr when nothing lies at path. Anything
    // there that cannot be opened (a folder, a dangling link) raises "Cannot
    // open file %s", as the constructor does.
    static std::unique_ptr<TFileStream> OpenIfPresent(const std::string& path);
    // OpenIfPresent for a file read once from its start by this run (a
    // member file of a rebuild), with fewer calls (see os::OpenToReadOnce):
    // with readFirst its first bytes are read into the read cache at once,
    // and a file that ends there costs no call for its size.
    static std::unique_ptr<TFileStream> OpenToReadOnce(const std::string& path, bool readFirst);
    ~TFileStream() override;

    std::uint64_t Size() const override { return size_; }
    void SetSize(std::uint64_t size) override;
    std::size_t ReadSome(void* buf, std::size_t n) override;
    void Write(const void* buf, std::size_t n) override;
    using TStream::Write;
    std::string Name() const override { return path_; }

    const std::string& Path() const { return path_; }
    // Writes out pending bytes and closes; errors are raised. The destructor
    // closes too, but quietly.
    void Close();
    void Flush();
    bool IsSameFileAs(const std::string& path) const;
    // Writes n bytes at the position in one call, past the buffer (after
    // writing out what is pending): for callers that hand over big blocks.
    void WriteThrough(const void* buf, std::size_t n);

protected:
    std::size_t ReadSomeApart(void* buf, std::size_t n) override;

private:
    std::uint8_t* Buffer();
    friend class TReplacementFile;
    friend class TNewFile;
    TFileStream(os::Handle handle, std::string name);
    void DropReadCache() { cacheLen_ = 0; }
    // Called after bytes up to `end` went to the file.
    void Written(std::uint64_t end);
    // Waits for a background flush under way and ends it; false when one
    // failed, with *why. Must run before the handle is closed.
    bool EndBackgroundFlush(std::string* why);

    std::string path_;
    os::Handle handle_ = os::kInvalidHandle;
    std::uint64_t size_ = 0;
    // One buffer serves as read cache or as pending writes, never both;
    // made when first needed.
    std::unique_ptr<std::uint8_t[]> buf_;
    std::uint64_t cacheStart_ = 0;
    std::size_t cacheLen_ = 0;
    std::uint64_t pendStart_ = 0;
    std::size_t pendLen_ = 0;
    // Set for files that are flushed to disk when complete: write-back of
    // what is written starts early, from writeBackFrom_ on.
    bool earlyWriteBack_ = false;
    std::uint64_t writeBackFrom_ = 0;
    // Such files are also made durable in the background as they grow;
    // made at the first flush step.
    std::unique_ptr<TBackgroundFlush> flusher_;
    std::uint64_t flushedTo_ = 0;
};

// A new output file that is removed again unless it is finished: a write
// that fails (a full disk) leaves no cut file behind. A link at the path is
// replaced, never written through.
class TNewFile {
public:
    explicit TNewFile(const std::string& path);
    ~TNewFile();
    // Made only when nothing lies at path (no file, folder or link, dangling
    // or not); nullptr when the name is taken. Other failures raise
    // "Cannot create file %s".
    static std::unique_ptr<TNewFile> CreateExclusive(const std::string& path);
    // The same for the file `name` in a folder held open, whose path with
    // the name is `path`.
    static std::unique_ptr<TNewFile> CreateExclusiveIn(const class TOpenFolder& folder, const std::string& name,
                                                       const std::string& path);
    // Like the constructor, for the file `name` in a folder held open: a
    // file or link there is removed by name and a new file made. A folder
    // that is not open (it could not be made) raises "Cannot create file %s".
    static std::unique_ptr<TNewFile> CreateIn(const class TOpenFolder& folder, const std::string& name,
                                              const std::string& path);
    TNewFile(const TNewFile&) = delete;
    TNewFile& operator=(const TNewFile&) = delete;

    TFileStream& Stream() { return stream_; }
    // Writes out pending bytes and closes; the file stays.
    void Finish();

private:
    TNewFile(os::Handle handle, const std::string& path) : stream_(handle, path) {}
    TNewFile(os::Handle handle, const std::string& path, os::Handle folder, const std::string& name)
        : stream_(handle, path), folder_(folder), name_(name) {}
    TFileStream stream_;
    // The held-open folder and name an unfinished file is removed by.
    os::Handle folder_ = os::kInvalidHandle;
    std::string name_;
    bool finished_ = false;
};

// A folder held open while many files are made in it: each is then made by
// its name alone, with no walk of the folder's path (and nothing follows a
// link put at that path meanwhile).
class TOpenFolder {
public:
    TOpenFolder() = default;
    // Not open when no folder lies at path (the files then go by path).
    explicit TOpenFolder(const std::string& path) : handle_(os::OpenFolder(path)) {}
    // The folder `name` in a folder held open; not open when none is there
    // (a link there is not followed).
    TOpenFolder(const TOpenFolder& parent, const std::string& name)
        : handle_(parent.IsOpen() ? os::OpenFolderIn(parent.handle_, name) : os::kInvalidHandle) {}
    ~TOpenFolder() {
        if (IsOpen()) os::Close(handle_);
    }
    TOpenFolder(const TOpenFolder&) = delete;
    TOpenFolder& operator=(const TOpenFolder&) = delete;
    bool IsOpen() const { return handle_ != os::kInvalidHandle; }
    os::Handle Handle() const { return handle_; }

private:
    os::Handle handle_ = os::kInvalidHandle;
};

// A new file that takes the place of an existing one in a single step:
// until Commit the target keeps its old bytes, and a replacement that is
// destroyed uncommitted (an error) leaves nothing behind.
class TReplacementFile {
public:
    enum class Kind {
        // A source rewritten in place: a link is followed to the real file,
        // whose mode, owner and group the new copy keeps. A file with other
        // hard links is refused, since replacing it would part them.
        InPlace,
        // An output name in the working directory: a link there is replaced
        // by the new file, its target untouched.
        Output,
    };
    explicit TReplacementFile(const std::string& target, Kind kind = Kind::InPlace);
    // An output `name` in a folder held open, made and put in place relative
    // to it (never by its path); `path` names it in messages. A folder that
    // is not open raises "Cannot create file %s".
    TReplacementFile(const class TOpenFolder& folder, const std::string& name, const std::string& path);
    // For a check: the target is looked at as for a real replacement (links
    // followed, hard links refused, its folder writable), but no file is
    // made; the bytes written are only counted, and it cannot be committed
    // or read back.
    static std::unique_ptr<TReplacementFile> CountingOnly(const std::string& target, Kind kind = Kind::InPlace);
    ~TReplacementFile();
    TReplacementFile(const TReplacementFile&) = delete;
    TReplacementFile& operator=(const TReplacementFile&) = delete;

    TStream& Stream() { return counted_ ? static_cast<TStream&>(*counted_) : *stream_; }
    void Commit();
    // For a file that will most likely be discarded (a check): its bytes are
    // not pushed to disk early.
    void SkipEarlyWriteBack() {
        if (stream_) stream_->earlyWriteBack_ = false;
    }
    // The file this one replaces (a link followed for in-place files).
    const std::string& Target() const { return target_; }
    // The new bytes written so far, readable through a stream of their own
    // that bears the target's name; it stays valid after this file is
    // committed or discarded.
    std::unique_ptr<TFileStream> ReadBack();

private:
    struct CountingTag {};
    TReplacementFile(const std::string& target, Kind kind, CountingTag);

    std::string target_;
    std::string nameInFolder_;  // set when made in a held-open folder
    Kind kind_;
    os::TempFile temp_;
    std::unique_ptr<TFileStream> stream_;
    std::unique_ptr<TCountingStream> counted_;
    bool committed_ = false;
};

}  // namespace sorvane
