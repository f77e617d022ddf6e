/*
 * Defines the two constant descriptors of replayed job lists; both leave FormatName empty and set
 * Replayed, and the .lst one alone also sets ListsLogs.
 */
#include "formats/log_formats.h"

namespace sorvane {

const TFormat kResultLogFormat{
    .Kind = jkLog,
    .Extension = ".log",
    .FormatName = "",
    .Noun = "logs (.log)",
    .Singular = "result log",
    .FilterText = "Log files (*.log)",
    .Replayed = true,
};

const TFormat kProjectListFormat{
    .Kind = jkList,
    .Extension = ".lst",
    .FormatName = "",
    .Noun = "project lists (.lst)",
    .Singular = "project list",
    .FilterText = "Project list files (*.lst)",
    .Replayed = true,
    .ListsLogs = true,
};

}  // namespace sorvane
