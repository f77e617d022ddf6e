// SHA-256, fed in pieces: a level file's fingerprint, so that a file changed
// by anything else is told from the one extracted or the one written.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace sorvane {

class TSha256 {
public:
    // Fastest: the processor's SHA instructions where it has them, else
    // Portable, plain C++ (kept for tests to check the fast way against).
    enum class Engine { Fastest, Portable };
    explicit TSha256(Engine engine = Engine::Fastest);
    void Add(const void* data, std::size_t n);
    // The digest as 64 lower-case hexadecimal digits; the object is spent.
    std::string HexDigest();

private:
    void (*blocks_)(std::uint32_t state[8], const std::uint8_t* p, std::size_t blocks);
    std::array<std::uint32_t, 8> state_;
    std::array<std::uint8_t, 64> buf_{};
    std::size_t bufLen_ = 0;
    std::uint64_t total_ = 0;
};

}  // namespace sorvane
