// Calls one format handler as a run does, with the parts of the session's
// context its job names: for tests of one handler on its own.
#pragma once

#include <string>

#include "app/session.h"

namespace sorvane {

void CallExtract(TSession& session, TExtractFn extract, const std::string& path);
// The lines CallInsert hands the inserter as the log (one list per session).
TStringList& InsertLines(TSession& session);
// The inserter gets the session's open source and InsertLines. Returns first
// plus the lines its block used: the index of the line after the block.
int CallInsert(TSession& session, TInsertFn insert, const std::string& target, int first);

}  // namespace sorvane
