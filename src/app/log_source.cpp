/*
 * Opens a source for reading and writing, and extends the error with a hint when nothing lies at
 * its path.
 */
#include "app/log_source.h"

#include "platform/error.h"
#include "platform/fs.h"
#include "platform/os.h"

namespace sorvane {

std::string MovedSourceHint(const std::string& source, const std::string& logPath) {
    std::string hint = "the log " + logPath + " names " + source + ", and nothing lies there";
    const std::string name = fs::FileNamePart(source);
    std::string folder = fs::FolderPart(logPath);
    const std::string besideLog = folder.empty() ? name : folder + name;
    // A path equal to the source is not offered, since that is the one that just missed.
    if (!name.empty() && besideLog != source && os::KindAt(besideLog) == os::EntryKind::File)
        return hint + "; " + besideLog +
               " lies beside the log: if the folders were moved, correct the paths in the log (or move the "
               "files back) and run it again";
    return hint + "; if its folder was moved, correct the paths in the log (or move the files back)";
}

std::unique_ptr<TFileStream> OpenLogSource(const std::string& source, const std::string& logPath) {
    try {
        return std::make_unique<TFileStream>(source, TFileStream::Mode::ReadWriteExclusive);
    } catch (const Error& e) {
        // Only a failed open of a missing file gets the hint; a file that exists but cannot be
        // opened keeps its own error.
        if (e.Kind() != TErrorKind::Open || os::KindAt(source) != os::EntryKind::Missing) throw;
        throw Error(TErrorKind::Open, e.Text(), e.Detail() + "; " + MovedSourceHint(source, logPath));
    }
}

}  // namespace sorvane
