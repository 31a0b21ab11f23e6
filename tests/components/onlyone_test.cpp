#include "framework/components/OnlyOne.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>

namespace {

const QString Probe = QStringLiteral(QUORVITANE_BINARY_DIR "/bin/quorvitane-onlyone-probe");

// A runtime folder of the test's own and a title no other run shares.
class OnlyOneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        const char *old = std::getenv("XDG_RUNTIME_DIR");
        hadRuntime = old != nullptr;
        savedRuntime = old ? old : "";
        setenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()).constData(), 1);
        savedTitle = QGuiApplication::applicationDisplayName();
        QGuiApplication::setApplicationDisplayName("Quorvitane Data Input Module");
    }
    void TearDown() override
    {
        QGuiApplication::setApplicationDisplayName(savedTitle);
        if (hadRuntime)
            setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }

    static void Wait(const std::function<bool()> &done, int ms = 3000)
    {
        const QDeadlineTimer deadline(ms);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    std::unique_ptr<QProcess> StartProbe(const QString &title, int holdMs)
    {
        auto probe = std::make_unique<QProcess>();
        probe->start(Probe, {title, QString::number(holdMs)});
        return probe;
    }

    QTemporaryDir dir;
    bool hadRuntime = false;
    std::string savedRuntime;
    QString savedTitle;
};

TEST_F(OnlyOneTest, TheNameHoldsTheFirst20CharactersOfTheTitle)
{
    EXPECT_EQ(TOnlyOne::AtomName("Quorvitane Data Input Module"), "OnlyOneQuorvitane Data Inpu");
    EXPECT_EQ(TOnlyOne::AtomName("Short"), "OnlyOneShort");
    EXPECT_EQ(TOnlyOne::AtomName("ABCDEFGHIJKLMNOPQRSTUVWXY").size(), 27);
    EXPECT_EQ(TOnlyOne::AtomName("ABCDEFGHIJKLMNOPQRSTone"),
              TOnlyOne::AtomName("ABCDEFGHIJKLMNOPQRSTtwo"));
}

TEST_F(OnlyOneTest, ASecondCopyBringsTheFirstForwardAndEnds)
{
    TOnlyOne first;
    int activations = 0;
    first.OnActivate = [&] { ++activations; };
    first.Loaded();
    EXPECT_FALSE(first.PreviousInstanceFound());
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "Quorvitane Data Input Module");

    TOnlyOne second;
    second.Loaded();
    EXPECT_TRUE(second.PreviousInstanceFound());
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "destroy me");
    Wait([&] { return activations > 0; });
    EXPECT_EQ(activations, 1);

    // Titles sharing their first 20 characters are one program.
    QGuiApplication::setApplicationDisplayName("Quorvitane Data Input Other");
    TOnlyOne third;
    third.Loaded();
    EXPECT_TRUE(third.PreviousInstanceFound());
}

TEST_F(OnlyOneTest, TheNextStartRunsOnceTheFirstIsGone)
{
    {
        TOnlyOne first;
        first.Loaded();
        ASSERT_FALSE(first.PreviousInstanceFound());
    }
    TOnlyOne next;
    next.Loaded();
    EXPECT_FALSE(next.PreviousInstanceFound());
}

TEST_F(OnlyOneTest, NotEnforcedNeitherChecksNorHolds)
{
    TOnlyOne loose;
    loose.EnforceOnlyOne = false;
    loose.Loaded();
    EXPECT_FALSE(loose.PreviousInstanceFound());
    TOnlyOne alsoLoose;
    alsoLoose.EnforceOnlyOne = false;
    alsoLoose.Loaded();
    EXPECT_FALSE(alsoLoose.PreviousInstanceFound());
    TOnlyOne enforced;
    enforced.Loaded();
    EXPECT_FALSE(enforced.PreviousInstanceFound());
}

TEST_F(OnlyOneTest, ALockThatCannotBeMadeLetsTheProgramRun)
{
    // No file can be made there, not even by root: no copy can lock, and
    // none is taken for a second copy.
    setenv("XDG_RUNTIME_DIR", "/proc", 1);
    TOnlyOne first;
    first.Loaded();
    EXPECT_FALSE(first.PreviousInstanceFound());
    TOnlyOne second;
    second.Loaded();
    EXPECT_FALSE(second.PreviousInstanceFound());
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "Quorvitane Data Input Module");
}

TEST_F(OnlyOneTest, OfCopiesStartedAtOnceExactlyOneRuns)
{
    ASSERT_TRUE(QFile::exists(Probe));
    const QString title = QStringLiteral("Race %1").arg(QCoreApplication::applicationPid());
    std::vector<std::unique_ptr<QProcess>> copies;
    for (int i = 0; i < 4; ++i)
        copies.push_back(StartProbe(title, 3000));
    int first = 0, second = 0;
    QByteArray firstOutput;
    for (auto &copy : copies) {
        ASSERT_TRUE(copy->waitForFinished(20000));
        const QByteArray output = copy->readAllStandardOutput();
        if (copy->exitCode() == 0 && output.startsWith("first")) {
            ++first;
            firstOutput = output;
        } else if (copy->exitCode() == 3 && output.startsWith("second")) {
            ++second;
        }
    }
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 3);
    EXPECT_EQ(firstOutput.count("activated"), 3);
}

TEST_F(OnlyOneTest, ACrashedCopyNeverBlocksARestart)
{
    ASSERT_TRUE(QFile::exists(Probe));
    const QString title = QStringLiteral("Crash %1").arg(QCoreApplication::applicationPid());
    auto crashed = StartProbe(title, 60000);
    ASSERT_TRUE(crashed->waitForReadyRead(10000));
    ASSERT_TRUE(crashed->readAllStandardOutput().startsWith("first"));
    crashed->kill(); // no destructor runs
    ASSERT_TRUE(crashed->waitForFinished(5000));

    auto restart = StartProbe(title, 100);
    ASSERT_TRUE(restart->waitForFinished(10000));
    EXPECT_EQ(restart->exitCode(), 0);
    EXPECT_TRUE(restart->readAllStandardOutput().startsWith("first"));
}

} // namespace
