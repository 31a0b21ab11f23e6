#pragma once

// The log and the message dumps hold patient ids, names and values: their
// files are this user's alone, wherever they are.

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

// Replaces the file as a whole by `bytes`, with mode 0600: written aside in
// the same folder, created closed, and renamed over the old file, so a
// failed write leaves the last version whole and no one else ever opened
// the new one. False when it could not be written.
bool ReplaceFilePrivately(const QString &fileName, const QByteArray &bytes);

// The same; `written` then holds the new file's status as a stat of its
// name shows it until someone replaces it.
bool ReplaceFilePrivately(const QString &fileName, const QByteArray &bytes, struct stat &written);
