#include "app/text_fit.h"

#include "app/format_table.h"
#include "formats/lev_text_check.h"
#include "formats/log_reader.h"
#include "platform/error.h"
#include "platform/fs.h"
#include "platform/textfile.h"

namespace sorvane {
namespace {

bool ReadLog(const std::string& path, TStringList* log) {
    try {
        log->LoadFromFile(path);
        return true;
    } catch (const Error&) {
        return false;
    }
}

}  // namespace

bool LogsHaveTextBlock(const std::vector<std::string>& logPaths) {
    for (const std::string& path : logPaths) {
        TStringList log;
        if (!ReadLog(path, &log)) continue;
        for (const std::string& line : log.Lines()) {
            const logs::TLogLine kind = logs::ClassifyLine(line);
            if (kind.Keyword != logs::TKeyword::Format) continue;
            const TFormat* format = FormatOf(KindOfFormatName(logs::FormatName(kind.Value)));
            if (format && format->HasTexts) return true;
        }
    }
    return false;
}

std::vector<std::string> TextFitLines(const std::vector<std::string>& logPaths, const std::string& fontPath,
                                      bool textsAreUtf8, const std::string& workDir) {
    const lev::TFontWidths font = lev::ReadFontWidths(fontPath);
    lev::TTextCheckOptions options;
    options.TextsAreUtf8 = textsAreUtf8;
    options.Font = &font;
    options.WorkDir = workDir;
    std::vector<std::string> lines;
    for (const std::string& path : logPaths) {
        TStringList log;
        if (!ReadLog(path, &log)) continue;
        // Texts that cannot be converted are the replay's problems; it names them.
        for (std::string& line : lev::CheckLogTexts(log, fs::FileNamePart(path), options).Warnings)
            lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace sorvane
