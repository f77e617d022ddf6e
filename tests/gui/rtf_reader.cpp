#include "rtf_reader.h"

#include <cctype>
#include <stdexcept>
#include <vector>

#include <QByteArray>

namespace sorvane::test {

namespace {

// Windows-1252 0x80..0x9F; decoded independently of the window's table.
const char* const kUpper =
    "\u20AC\u0081\u201A\u0192\u201E\u2026\u2020\u2021\u02C6\u2030\u0160\u2039\u0152\u008D\u017D\u008F"
    "\u0090\u2018\u2019\u201C\u201D\u2022\u2013\u2014\u02DC\u2122\u0161\u203A\u0153\u009D\u017E\u0178";

// Outside 0x80..0x9F the code page agrees with Unicode, so the byte is the code point. Inside, the
// table holds one UTF-16 unit per byte: 0x93 takes unit 19, U+201C.
QString Cp1252Char(unsigned char b) {
    if (b < 0x80 || b >= 0xA0) return QString(QChar(char16_t{b}));
    return QString::fromUtf8(kUpper).mid(b - 0x80, 1);
}

// Destinations whose text is not body text.
bool SkippedDestination(const std::string& word) {
    return word == "fonttbl" || word == "colortbl" || word == "stylesheet" || word == "info" || word == "*";
}

}  // namespace

QStringList RtfParagraphs(const std::string& rtf) {
    struct Group {
        bool skip;
        int uc;
    };
    std::vector<Group> groups;
    QStringList paragraphs;
    QString current;
    bool started = false;
    int skipAfterUnicode = 0;
    std::size_t i = 0;
    auto out = [&](const QString& text) {
        // The skip test comes first, so text in a skipped group uses up none of the pending
        // fallback count.
        if (groups.empty() || groups.back().skip) return;
        if (skipAfterUnicode > 0) {
            --skipAfterUnicode;
            return;
        }
        current += text;
    };
    while (i < rtf.size()) {
        const char c = rtf[i];
        if (c == '{') {
            groups.push_back(groups.empty() ? Group{false, 1} : groups.back());
            started = true;
            ++i;
        } else if (c == '}') {
            if (groups.empty()) throw std::runtime_error("unbalanced }");
            groups.pop_back();
            ++i;
        } else if (c == '\r' || c == '\n') {
            // Raw line breaks only wrap the RTF source; \par ends a paragraph.
            ++i;
        } else if (c == '\\') {
            if (i + 1 >= rtf.size()) throw std::runtime_error("trailing backslash");
            const char n = rtf[i + 1];
            if (n == '\\' || n == '{' || n == '}') {
                out(QString(QChar(n)));
                i += 2;
            } else if (n == '\'') {
                if (i + 3 >= rtf.size()) throw std::runtime_error("short \\'");
                const int b = std::stoi(rtf.substr(i + 2, 2), nullptr, 16);
                out(Cp1252Char(static_cast<unsigned char>(b)));
                i += 4;
            } else if (std::isalpha(static_cast<unsigned char>(n))) {
                std::size_t j = i + 1;
                while (j < rtf.size() && std::isalpha(static_cast<unsigned char>(rtf[j]))) ++j;
                const std::string word = rtf.substr(i + 1, j - i - 1);
                std::size_t k = j;
                if (k < rtf.size() && (rtf[k] == '-' || std::isdigit(static_cast<unsigned char>(rtf[k])))) {
                    ++k;
                    while (k < rtf.size() && std::isdigit(static_cast<unsigned char>(rtf[k]))) ++k;
                }
                const std::string param = rtf.substr(j, k - j);
                if (k < rtf.size() && rtf[k] == ' ') ++k;  // the delimiter belongs to the word
                i = k;
                if (groups.empty()) throw std::runtime_error("control word outside the document");
                if (SkippedDestination(word)) {
                    groups.back().skip = true;
                } else if (word == "par") {
                    if (!groups.back().skip) {
                        paragraphs.append(current);
                        current.clear();
                    }
                } else if (word == "tab") {
                    out("\t");
                } else if (word == "uc") {
                    groups.back().uc = std::stoi(param);
                } else if (word == "u") {
                    int n16 = std::stoi(param);
                    if (n16 < 0) n16 += 65536;
                    out(QString(QChar(static_cast<char16_t>(n16))));
                    // Set after the character has gone out, or that character would be counted as
                    // its own fallback.
                    skipAfterUnicode = groups.back().uc;
                }
            } else {
                i += 2;  // other control symbols carry no text here
            }
        } else {
            out(QString(QChar(static_cast<unsigned char>(c))));
            ++i;
        }
    }
    if (!started || !groups.empty()) throw std::runtime_error("not a complete RTF group");
    // Text after the last \par still counts: "{a\par b}" gives "a" and "b", while "{a\par}" gives
    // only "a".
    if (!current.isEmpty()) paragraphs.append(current);
    return paragraphs;
}

}  // namespace sorvane::test
