// Where the log and the message dumps go when the settings name no folder:
// the user's own state folder, made closed, and refused when it is not.

#include "collector/support/Settings.h"
#include "framework/utility/CodePage.h"
#include "platform/Paths.h"
#include "tests/support/file_modes.h"
#include "tests/support/scoped_env.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

TEST(DebugFolder, WithoutASettingItIsTheUsersStateFolder)
{
    const TScopedEnv home("HOME", "/home/nurse");
    struct Case
    {
        const char *stateHome; // nullptr: not set
        std::string folder;
    };
    for (const Case &c : {Case{"/srv/state", "/srv/state/quorvitane-collect/"},
                          Case{"/srv/state/", "/srv/state/quorvitane-collect/"},
                          Case{nullptr, "/home/nurse/.local/state/quorvitane-collect/"},
                          Case{"", "/home/nurse/.local/state/quorvitane-collect/"},
                          Case{"relative/state", "/home/nurse/.local/state/quorvitane-collect/"}}) {
        SCOPED_TRACE(c.stateHome ? c.stateHome : "(not set)");
        const TScopedEnv state("XDG_STATE_HOME", c.stateHome);
        EXPECT_EQ(DefaultDebugFolder(), c.folder);
        EXPECT_EQ(TSettings().ReadDebugFolder(), c.folder);
    }
}

// A missing folder is made closed, its missing parents too; an existing one
// is used only when it is the user's own and closed, and keeps its mode.
TEST(DebugFolder, OnlyAPrivateFolderIsUsed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The table's modes as made, whatever the runner's umask.
    const TScopedUmask open(0);
    struct Case
    {
        const char *what;
        std::function<void(const QString &folder)> make;
        bool usable;
        const char *reason;
        int modeAfter;
    };
    const auto folderOfMode = [](int mode) {
        return [mode](const QString &folder) {
            ASSERT_TRUE(QDir().mkpath(folder));
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), mode_t(mode)), 0);
        };
    };
    const Case cases[] = {
        {"missing, its parents too", [](const QString &) {}, true, "", 0700},
        {"the user's own and closed", folderOfMode(0700), true, "", 0700},
        {"open to others", folderOfMode(0755), false, "open to others, mode 0755", 0755},
        {"world-writable and sticky", folderOfMode(01777), false, "open to others, mode 1777",
         01777},
        {"a link to a private folder",
         [&](const QString &folder) {
             ASSERT_TRUE(QDir().mkpath(dir.path() + "/target"));
             ASSERT_EQ(::chmod(QFile::encodeName(dir.path() + "/target").constData(), 0700), 0);
             ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).path()));
             ASSERT_TRUE(QFile::link(dir.path() + "/target", folder));
         },
         false, "a link", 0777},
        {"a file",
         [](const QString &folder) {
             ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).path()));
             QFile file(folder);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         },
         false, "not a folder", 0666},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString base = dir.path() + "/" + QString::number(++n);
        const QString folder = base + "/state/quorvitane-collect";
        c.make(folder);
        std::string reason;
        EXPECT_EQ(MakePrivateFolder(folder + "/", reason), c.usable);
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(ModeOf(folder), c.modeAfter);
        if (std::string(c.what) == "missing, its parents too") {
            EXPECT_EQ(ModeOf(base + "/state"), 0700);
        }
    }

    // Another owner: only root can make such a folder here.
    if (::geteuid() == 0) {
        const QString theirs = dir.path() + "/theirs";
        ASSERT_TRUE(QDir().mkdir(theirs));
        ASSERT_EQ(::chmod(QFile::encodeName(theirs).constData(), 0700), 0);
        ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
        std::string reason;
        EXPECT_FALSE(MakePrivateFolder(theirs, reason));
        EXPECT_EQ(reason, "owned by another user");
    }
}
