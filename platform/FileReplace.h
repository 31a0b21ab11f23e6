#pragma once

// Whole-file replacement for files that must never be seen half written.

#include <QString>

#include <string_view>
#include <sys/types.h>

// Replaces the file by `bytes`: written to a temporary beside it ("." + its
// name + "." + six letters or digits, never readable by others), flushed to
// disk, given `mode`, renamed over the old file, and the folder flushed. A
// failed write leaves the old file whole and removes the temporary; false
// then. A file system that cannot flush still gets the file.
bool ReplaceFileAtomically(const QString &fileName, std::string_view bytes, mode_t mode);
