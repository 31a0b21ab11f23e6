/*
 * Holds the title in a function-local static; an empty title reads as Qt's display name.
 */
#include "framework/gui/ApplicationTitle.h"

#include <QGuiApplication>

namespace {

QString &Title()
{
    static QString title;
    return title;
}

} // namespace

void SetApplicationTitle(const QString &title)
{
    Title() = title;
}

QString ApplicationTitle()
{
    return Title().isEmpty() ? QGuiApplication::applicationDisplayName() : Title();
}
