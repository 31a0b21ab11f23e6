#pragma once

// A main form on a private settings folder: message boxes answer from the
// test, the tray is a recorder, the data product is a fake, and the central
// station is a listener of the test's own on a free port (port 8000 belongs
// to the user's simulator and to the end-to-end tests: a connect there
// upsets its sending).

#include "collector/support/Settings.h"
#include "collector/ui/CollectData.h"
#include "collector/ui/NewPatient.h"
#include "framework/components/TaskbarIcon.h"
#include "platform/Registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

struct TRecordingShell : ITaskbarShell
{
    explicit TRecordingShell(std::vector<std::string> &calls) : Calls(calls) {}
    bool Add(const QIcon &, const QString &) override
    {
        Calls.push_back("add");
        return true;
    }
    bool Modify(const QIcon &, const QString &tip) override
    {
        Calls.push_back("modify " + tip.toStdString());
        return true;
    }
    bool Delete() override
    {
        Calls.push_back("delete");
        return true;
    }
    std::vector<std::string> &Calls;
};

struct TFakeAutomation : ILumiscanAutoObject
{
    explicit TFakeAutomation(std::vector<std::string> &calls) : Calls(calls) {}
    void NotifyDataChanged() override { Calls.push_back("NotifyDataChanged"); }
    void NotifyState(int id, int state) override
    {
        if (Fail)
            throw EOleSysError("Exception: call failed");
        Calls.push_back("NotifyState " + std::to_string(id) + " " + std::to_string(state));
    }
    void NotifyValue(const std::string &, const std::string &, const std::string &, double,
                     double) override
    {
    }
    void NotifyEndMark(int, const std::string &, const std::string &, double, int) override {}
    std::vector<std::string> &Calls;
    bool Fail = false;
};

class MainFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every test starts with empty settings.
        for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
            QFile::remove(TRegistry::RootFileName(root));
        ASSERT_TRUE(Folder.isValid());
        ASSERT_TRUE(Station.listen(QHostAddress::LocalHost));
        DebugFolder = Folder.path().toStdString() + "/debug/";
        DataProduct = Folder.path().toStdString() + "/qwd/";
        QDir().mkpath(QString::fromStdString(DataProduct));
        User().WriteRegString("DebugFolder", DebugFolder);
        TRegistry registry;
        registry.SetRootKey(HKEY_CURRENT_USER);
        registry.OpenKey(DataProductFilePathsKey, true);
        registry.WriteString("QWDData", DataProduct);
    }

    void TearDown() override
    {
        WaitForLookups();
        NewPatient.reset();
        Form.reset();
    }

    // Runs the event loop until the condition holds or the time is up.
    template <typename Condition> static bool WaitFor(Condition condition, int ms = 5000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!condition() && timer.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return condition();
    }

    // The models' last changes are in the widgets (they are pushed at a
    // person's pace).
    bool WaitForDraw()
    {
        return WaitFor([this] { return !Form || !Form->DrawPending(); });
    }

    // A host look-up still running when the program ends is never freed.
    void WaitForLookups()
    {
        if (Form)
            WaitFor([this] { return !Form->Engine().DataSource.LookupPending(); });
    }

    static TSettings User() { return TSettings(HKEY_CURRENT_USER); }
    static TSettings Machine() { return TSettings(HKEY_LOCAL_MACHINE); }

    // The form before FormCreate, with every outside answer from the test.
    TfrmCollectData &MakeForm(QStringList arguments = {"NOTESSEL"})
    {
        WaitForLookups();
        // The new-patient window goes before the folders it shows.
        NewPatient.reset();
        Form = std::make_unique<TfrmCollectData>(nullptr,
                                                 std::make_unique<TRecordingShell>(TrayCalls));
        Form->Program().Arguments = arguments;
        Form->Engine().DataSource.CentralStationPortNumber = Station.serverPort();
        Form->AskYesNo = [this](const QString &question) {
            Questions.push_back(question.toStdString());
            return Answer;
        };
        Form->ShowMessage = [this](const QString &text) { Messages.push_back(text.toStdString()); };
        Form->Program().CreateAutomationServer = [this]() -> std::unique_ptr<ILumiscanAutoObject> {
            if (AutomationFails)
                throw EOleSysError("Exception: no data product");
            auto server = std::make_unique<TFakeAutomation>(AutomationCalls);
            Automation = server.get();
            return server;
        };
        return *Form;
    }

    // Created, shown and through its first showing, as the program runs.
    TfrmCollectData &StartForm(QStringList arguments = {"NOTESSEL"})
    {
        MakeForm(arguments);
        Form->FormCreate();
        AttachNewPatient();
        Form->ShowForm();
        return *Form;
    }

    // The new-patient window on the program's folders, with the test's
    // registration list and message box.
    void AttachNewPatient()
    {
        TPatientFiles &folders = Form->Program().PatientFolders;
        folders.SetRegistrationIniFile(Folder.path().toStdString() + "/QWDDATA.INI");
        NewPatient = std::make_unique<TfrmNewPatient>(folders);
        NewPatient->MessageBox = [this](const std::string &text) { Messages.push_back(text); };
    }

    std::vector<std::string> LogLines() const
    {
        std::vector<std::string> lines;
        QFile file(QString::fromStdString(DebugFolder) + "Quorvitane Logfile.txt");
        if (!file.open(QIODevice::ReadOnly))
            return lines;
        for (const QByteArray &line : file.readAll().split('\n'))
            lines.push_back(line.trimmed().toStdString());
        return lines;
    }
    bool LogHas(const std::string &text) const
    {
        for (const std::string &line : LogLines())
            if (line.size() >= text.size() &&
                line.compare(line.size() - text.size(), text.size(), text) == 0)
                return true;
        return false;
    }

    QTemporaryDir Folder;
    QTcpServer Station;
    std::string DebugFolder;
    std::string DataProduct;
    std::unique_ptr<TfrmCollectData> Form;
    std::unique_ptr<TfrmNewPatient> NewPatient;
    std::vector<std::string> TrayCalls;
    std::vector<std::string> Questions;
    std::vector<std::string> Messages;
    std::vector<std::string> AutomationCalls;
    TFakeAutomation *Automation = nullptr;
    bool Answer = false;
    bool AutomationFails = false;
};
