/*
 * Gives tests scratch folders, whole-file reading and writing, little-endian access to byte
 * buffers, and reproducible package data. File helpers throw when a file cannot be opened, and the
 * integer helpers go through at(), so a bad offset ends in an exception instead of a stray access.
 */
#include "support/fixtures.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

namespace sorvane::test {

TempDir::TempDir() {
    // The counter keeps names apart within one process, the random number between test programs
    // running at the same time.
    static std::atomic<int> counter{0};
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path() /
                ("sorvane-test-" + std::to_string(rd()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(base);
    path_ = fs::FromNative(base);
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("test: cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string ReadText(const std::string& path) {
    Bytes b = ReadFile(path);
    return std::string(b.begin(), b.end());
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("test: cannot write " + path);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteText(const std::string& path, const std::string& text) { WriteFile(path, Bytes(text.begin(), text.end())); }

std::vector<std::string> ListFiles(const std::string& root) {
    std::vector<std::string> out;
    for (auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_regular_file()) out.push_back(std::filesystem::relative(e.path(), root).generic_string());
    std::sort(out.begin(), out.end());
    return out;
}

std::uint16_t U16At(const Bytes& b, std::size_t at) { return static_cast<std::uint16_t>(b.at(at) | (b.at(at + 1) << 8)); }

std::uint32_t U32At(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b.at(at)) | (static_cast<std::uint32_t>(b.at(at + 1)) << 8) |
           (static_cast<std::uint32_t>(b.at(at + 2)) << 16) | (static_cast<std::uint32_t>(b.at(at + 3)) << 24);
}

void PutU16(Bytes& b, std::size_t at, std::uint16_t v) {
    b.at(at) = static_cast<std::uint8_t>(v);
    b.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}

void PutU32(Bytes& b, std::size_t at, std::uint32_t v) {
    // Overwrites four existing bytes, lowest first, and never grows the buffer: 0x12345678 is
    // stored as 78 56 34 12.
    for (int i = 0; i < 4; ++i) b.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(v >> (8 * i));
}

Bytes Pattern(std::size_t size, std::uint32_t seed) {
    Bytes b(size);
    // The + 1 gives seed 0 a nonzero start, since the shifts and XORs below would keep a zero
    // state at zero. Equal seeds give equal bytes, and a shorter result is a prefix of a longer
    // one.
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& c : b) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<std::uint8_t>(x);
    }
    return b;
}

Bytes MakeTbv(const std::vector<TbvMember>& members) {
    Bytes out(41 + 8 * members.size());
    for (std::size_t i = 0; i < 41; ++i) out[i] = static_cast<std::uint8_t>(0xA0 + i);
    PutU16(out, 11, static_cast<std::uint16_t>(members.size()));
    for (std::size_t i = 0; i < members.size(); ++i) {
        const auto& m = members[i];
        PutU32(out, 41 + 8 * i, m.tag);
        // The record's offset is the current end of out, so it must be stored before the record is
        // appended. With two members of 10 bytes each, the first starts at 41 + 16 = 57 and the
        // second at 57 + 24 + 4 + 10 = 95.
        PutU32(out, 41 + 8 * i + 4, static_cast<std::uint32_t>(out.size()));
        Bytes field(24, 0);
        // Shorter names are padded with zeros; one of 24 bytes or more fills the field and leaves
        // no terminator.
        std::copy_n(m.name.begin(), std::min<std::size_t>(24, m.name.size()), field.begin());
        out.insert(out.end(), field.begin(), field.end());
        Bytes size(4);
        PutU32(size, 0, static_cast<std::uint32_t>(m.data.size()));
        out.insert(out.end(), size.begin(), size.end());
        out.insert(out.end(), m.data.begin(), m.data.end());
    }
    return out;
}

}  // namespace sorvane::test
