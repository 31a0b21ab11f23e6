#pragma once

// Tests that measure drawn text measure it in one font, whatever fonts the
// machine has: Liberation Sans, which has Arial's metrics, loaded from its
// installed file. Through the system's substitution "Arial" gives another
// family, and other heights, from one machine to the next.

#include <gtest/gtest.h>

#include <QFile>
#include <QFontDatabase>
#include <QString>
#include <QStringList>

// Sets family to the loaded font's family name; fails the calling test,
// naming the package, when the font's file is missing.
inline void LoadTestFont(QString &family)
{
    static const QString loaded = [] {
        for (const char *path :
             {"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
              "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"}) {
            if (!QFile::exists(path))
                continue;
            const QStringList families =
                QFontDatabase::applicationFontFamilies(QFontDatabase::addApplicationFont(path));
            if (!families.isEmpty())
                return families.first();
        }
        return QString();
    }();
    ASSERT_FALSE(loaded.isEmpty())
        << "Liberation Sans is missing: install the package fonts-liberation2 (it puts "
           "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf in place)";
    family = loaded;
}
