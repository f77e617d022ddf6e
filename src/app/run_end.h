// The parts of a run around its items: looking for earlier work before an
// extraction writes, keeping the result.log it replaces, and the summary
// that ends every run.
#pragma once

#include <string>
#include <vector>

#include "app/jobs.h"
#include "formats/handler.h"

namespace sorvane {

class TLineStore;

// Every file of earlier work the items of an extraction run would overlook,
// in item order; empty for kinds that are not extracted.
std::vector<std::string> FindEarlierWork(const TRunOptions& options, TJobKind kind,
                                         const std::vector<std::string>& items);

// The text that names such files: how many, and the first few.
std::string EarlierWorkText(const std::vector<std::string>& files);

// Keeps an existing log at path as path.1 (an older path.1 becomes path.2,
// and so on) before the log is replaced; the log itself stays in place
// until its replacement is committed. Returns whether a log was kept.
// With a held-open folder (the log's), every name is looked at, renamed and
// made in that folder, not by path.
bool KeepOldLog(const std::string& path, const TOpenFolder* folder = nullptr);

// The summary lines of an extraction: the working directory, the files per
// folder there (from the log's target lines, and alsoWritten: the records
// and copies the extraction made beside them) and the log.
std::vector<std::string> ExtractionSummary(const std::string& workDir, const TLineStore& logLines,
                                           const std::string& logPath, bool keptOld,
                                           const std::vector<std::string>& alsoWritten = {});

}  // namespace sorvane
