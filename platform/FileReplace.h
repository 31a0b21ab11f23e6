#pragma once

// Whole-file replacement for files that must never be seen half written,
// and the removal of the temporaries a writer killed meanwhile left.

#include <QByteArray>
#include <QString>

#include <chrono>
#include <functional>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

// As ReplaceFileAtomically below; `written` then holds the new file's status
// (device, inode, size, modification time) as the rename leaves it, taken
// from its own descriptor: a later stat of the name shows whether anyone
// replaced the file since.
bool ReplaceFileAtomically(const QString &fileName, std::string_view bytes, mode_t mode,
                           struct stat &written);

// Replaces the file by `bytes`: written to a temporary beside it ("." + its
// name + "." + six letters or digits, never readable by others), flushed to
// disk, given `mode`, renamed over the old file, and the folder flushed. A
// failed write leaves the old file whole and removes the temporary; false
// then. A file system that cannot flush still gets the file.
bool ReplaceFileAtomically(const QString &fileName, std::string_view bytes, mode_t mode);

// The mkstemp template of a temporary for the file: the folder, "." + its
// name + "." and the six "X" mkstemp replaces, as the system takes it.
// Every writer that replaces a whole file names its temporary so.
QByteArray TemporaryTemplateOf(const QString &fileName);

// The file whose temporary `name` (a name without folder) is: "." + the
// file's name + "." + six letters or digits. Empty for any other name.
QString TemporaryTarget(const QString &name);

// Removes from `folder` the temporaries (plain files, not links) of the
// file names `isTarget` accepts and returns how many. Only the caller knows
// that no live writer is making them: one that holds the writers' lock
// passes no age; in a folder of writers without a common lock only those
// last changed at least `minimumAge` ago are removed. One directory read.
int RemoveLeftTemporaries(const QString &folder,
                          const std::function<bool(const QString &fileName)> &isTarget,
                          std::chrono::seconds minimumAge = std::chrono::seconds(0));

// Removes from each folder right inside the folder open as `folder` (a
// descriptor, kept open) the temporaries (plain files, not links) of the
// file names `isTarget` accepts and returns how many. The walk starts from
// the descriptor, so it stays in that folder whatever its path leads to
// meanwhile; links are not followed. Only for a caller that holds the
// writers' lock on that folder: no age is asked.
int RemoveLeftTemporariesBelow(int folder,
                               const std::function<bool(const QString &fileName)> &isTarget);
