#pragma once

// Fields of the collector that the read handlers, the parser, the clock and
// the end-mark writer share. One thread: the flag Busy keeps the read
// handler, the timer and the end-mark writer from running inside one another
// when a nested message loop dispatches events.

#include "collector/protocol/Hl7Time.h"

// Timer ticks without a relay-client link before the next connect.
inline constexpr int ReconnectTicks = 10;

// The connection states; the numbers are those the window and the log know.
enum class TCollectState : int {
    NotConnected = 0,
    Connected = 1,
    Collecting = 2,
    CollectingLinkLost = 3
};

struct TEngineState
{
    bool Busy = false;
    // Another collector holds the folder at the data path: from then on
    // nothing is written, by the parser, the storage or the patient list,
    // until the program ends. Busy cannot say it: its holders clear it.
    bool DataFolderLost = false;
    TDateTime LastReceiveTime = 0;
    TDateTime LastMessageTime = 0;
    TDateTime LastFrameTime = 0;
    TDateTime LastLifetickTime = 2; // 1 January 1900
    TDateTime LastSendTime = 2;
    bool DataSourceIsCentralStation = true;
    bool ClientSocket1Connected = false;
    int ReconnectCountdown = ReconnectTicks;
    bool DataReceived = false;
    // Parameters selected in the table; a new parameter that is not excluded
    // adds one.
    int SelectedCount = 0;
};

// Sets a flag (Busy, Parsing) for one scope and clears it whatever leaves it.
class TFlagScope
{
public:
    explicit TFlagScope(bool &flag) : flag_(flag) { flag_ = true; }
    ~TFlagScope() { flag_ = false; }
    TFlagScope(const TFlagScope &) = delete;
    TFlagScope &operator=(const TFlagScope &) = delete;

private:
    bool &flag_;
};
