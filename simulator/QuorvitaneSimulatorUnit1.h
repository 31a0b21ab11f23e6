#pragma once

#include "simulator/Simulator.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

class QButtonGroup;
class QFileDialog;
class QTimer;
class TFileVersionScanner;

namespace Ui {
class TForm1;
}

// The simulator's window: shows the state of its TSimulator and forwards
// the controls to it.
class TForm1 : public QWidget
{
    Q_OBJECT

public:
    // The server is opened on the port as the window is made.
    explicit TForm1(quint16 port = TSimulator::kDefaultPort, QWidget *parent = nullptr);
    ~TForm1() override;

    TSimulator &Simulator() { return *simulator_; }
    // Picks the file for "Load file"; empty when cancelled. Shows
    // OpenDialog1 unless replaced.
    void SetFileChooser(std::function<QString()> chooser) { chooseFile_ = std::move(chooser); }

    // Texts of 8-bit bytes as the memos show them: control bytes as their
    // visible symbols, the log's segment ends as line breaks.
    static QString FileLineDisplayText(const std::string &line);
    static std::string FileLineFromDisplayText(const QString &text);
    static QString LogDisplayText(const std::string &entry);

    void FormCreate();
    void Button1Click();
    void btnApplyTimeClick();
    void sbtnDisableClick();
    void cbPatientNameKeyUp(int key);
    void btnDeletePatientClick();
    void btnSendFileClick();
    void btnSendClick();
    void btnClearFileClick();
    void ShowException(const std::string &message);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ShowState();
    void ShowPatients();
    void ShowFile();
    void ShowLog();
    void Memo1Changed();
    int SelectedPatient() const;

    std::unique_ptr<Ui::TForm1> ui_;
    TSimulator *simulator_ = nullptr;                   // owned by the form
    TFileVersionScanner *fileVersionScanner_ = nullptr; // FileVersionScanner1
    QFileDialog *openDialog_ = nullptr;                 // OpenDialog1
    QButtonGroup *messageTypes_ = nullptr;
    QTimer *logRefresh_ = nullptr;
    std::function<QString()> chooseFile_;
    bool showingFile_ = false;
};
