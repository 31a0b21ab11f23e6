#pragma once

#include <QString>

// The application's title: the single-instance component names its lock
// after it and every message box carries it. It is not Qt's display name,
// which Qt appends to every window caption.
void SetApplicationTitle(const QString &title);

// The title set; before one is set, the application's display name (by
// default its name).
QString ApplicationTitle();
