#pragma once

// What the engine's parts need of their surroundings, one narrow interface
// each: the window and the data folder's lock (here), the patient folders,
// the settings and the log (beside their implementations: the patient
// files, the settings, the log file). The main form implements the
// window's, tests implement fakes; a part gets them when it is made, so
// none can be left unwired.

#include "collector/engine/EngineState.h"
#include "collector/model/PatientFolders.h"
#include "collector/support/CollectLog.h"
#include "collector/support/EngineSettings.h"

#include <string>

// What the status line's colour says: its usual face, or a warning.
enum class TStatusKind { Plain, Warning };

// The window's side of the collection clock.
class IClockView
{
public:
    virtual ~IClockView() = default;
    // The window's half of a state change.
    virtual void ShowState(TCollectState state) = 0;
    virtual void EnableParametersButton() = 0;
    // The Hide button's handler (automatic hiding after the automatic start).
    virtual void Hide() = 0;
    // Called only when the text changes.
    virtual void SetCountdownText(const std::string &text) = 0;
    virtual void SetIconHint(const std::string &text) = 0;
    virtual bool IconVisible() const = 0;
    // May raise.
    virtual void ShowIcon() = 0;
    virtual void SetNoNetworkVisible(bool visible) = 0;
};

// The window's side of the parse of a message.
class IParserView
{
public:
    virtual ~IParserView() = default;
    // A parse started inside another one.
    virtual void Beep() = 0;
    // "Bad HL7 Version ID = " and the version; empty hides the label.
    virtual void ShowVersionError(const std::string &text) = 0;
    virtual void EnableParametersButton() = 0;
    // An item of the check list was enabled: the list is drawn again.
    virtual void ListRedraw() = 0;
    // "Save Data Stream".
    virtual bool SaveDataStream() const = 0;
};

// The window's side of the two client links.
class ILinkView
{
public:
    virtual ~ILinkView() = default;
    virtual void SetWindowCaption(const std::string &suffix) = 0;
    virtual void ShowStatus(const std::string &text, TStatusKind kind) = 0;
    // What the status line shows now, whoever wrote it.
    virtual std::string StatusLineText() const = 0;
    virtual void SetStartPosText(const std::string &text) = 0;
    virtual void SetStopPosText(const std::string &text) = 0;
    // "Save Data Stream".
    virtual bool SaveDataStream() const = 0;
    // What escapes a read handler: shown in the status line and logged.
    virtual void ApplicationException(const std::string &message) = 0;
};

// The data folder's lock, which the program holds.
class IDataFolderGuard
{
public:
    virtual ~IDataFolderGuard() = default;
    // Asked where a patient's part of a message starts, before its files:
    // true while the folder at the data path is the one this collector
    // holds, or was taken now. False once another collector holds it:
    // TEngineState::DataFolderLost is set then, and the program ends once
    // the read returns.
    virtual bool DataFolderKept() = 0;
};

// The whole window as the engine sees it.
class ICollectView : public IClockView, public IParserView, public ILinkView
{
};
