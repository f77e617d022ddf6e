// The new level file built in one forward pass over the old bytes: the
// stretches between the txh ranges are copied, each range gives way to its
// text. Only what the caller asks for is hashed; whether the new bytes equal
// the old ones is followed exactly as they are written, without a digest.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sha256.h"

namespace sorvane {

class TStream;

namespace lev {

class TLevelCopy {
public:
    struct TWanted {
        bool ReadDigest = false;     // of every old byte read
        bool WrittenDigest = false;  // of every new byte
        bool SameAsOld = false;      // whether the new bytes equal the old ones
    };
    // Reads old from its start and writes out from its position.
    TLevelCopy(TStream& old, TStream& out, TWanted wanted);

    // Copies the old bytes from where the last step ended up to offset.
    void CopyTo(std::uint64_t offset);
    // Passes over `length` old bytes and writes text in their place.
    void Replace(std::uint64_t length, std::string_view text);
    // Copies the old bytes that are left.
    void CopyRest();

    // The digests asked for; each may be taken once, after CopyRest.
    std::string ReadDigest() { return read_->HexDigest(); }
    std::string WrittenDigest() { return written_->HexDigest(); }
    // Asked for with SameAsOld: true when the new bytes are the old ones.
    bool SameAsOld() const;

private:
    void Copy(std::uint64_t count);
    // Bytes about to be written at out's position, held against the old
    // bytes at the same offset while all so far were equal.
    void Follow(const void* bytes, std::size_t n);

    TStream& old_;
    TStream& out_;
    std::uint64_t outStart_;
    std::optional<TSha256> read_, written_;
    bool same_;
    std::vector<std::uint8_t> buffer_, other_;
};

}  // namespace lev
}  // namespace sorvane
