#pragma once

// The log and the message dumps hold patient ids, names and values: their
// files are this user's alone, wherever they are.

#include <QByteArray>
#include <QString>

// Replaces the file as a whole by `bytes`, with mode 0600: written aside in
// the same folder, created closed, and renamed over the old file, so a
// failed write leaves the last version whole and no one else ever opened
// the new one. False when it could not be written.
bool ReplaceFilePrivately(const QString &fileName, const QByteArray &bytes);
