// Numbers and ranges in the words of messages, shared by every part that
// explains itself to a person.
#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <cstdio>
#include <string>

namespace sorvane {

// Decimal: "4096", "-1". The one way numbers are written into messages and names.
template <std::integral T>
std::string Num(T v) {
    return std::to_string(v);
}
// Num appended to text, with no string made for it.
template <std::integral T>
void AppendNum(std::string& text, T v) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    text.append(digits, end);
}
// Hexadecimal with a prefix: "0x1F".
inline std::string Hex(std::uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%llX", static_cast<unsigned long long>(v));
    return buf;
}
// "1 pixel", "42 pixels".
inline std::string Pixels(std::uint64_t n) { return Num(n) + (n == 1 ? " pixel" : " pixels"); }
// "3 of 10".
inline std::string CountOf(std::uint64_t done, std::uint64_t count) { return Num(done) + " of " + Num(count); }
}  // namespace sorvane
