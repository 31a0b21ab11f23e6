#pragma once

// Fields of the collector that the read handlers, the parser, the clock and
// the end-mark writer share. One thread: the flag Busy keeps the read
// handler, the timer and the end-mark writer from running inside one another
// when a nested message loop dispatches events.

#include "collector/protocol/Hl7Time.h"

struct TEngineState
{
    bool Busy = false;
    TDateTime LastReceiveTime = 0;
    TDateTime LastMessageTime = 0;
    TDateTime LastFrameTime = 0;
    TDateTime LastLifetickTime = 2; // 1 January 1900
    TDateTime LastSendTime = 2;
    bool DataSourceIsCentralStation = true;
    bool ClientSocket1Connected = false;
    int ReconnectCountdown = 10;
    bool DataReceived = false;
    // Parameters selected in the table; a new parameter that is not excluded
    // adds one.
    int SelectedCount = 0;
};

// Claims Busy for one scope, whatever leaves it.
class TBusyGuard
{
public:
    explicit TBusyGuard(bool &busy) : FBusy(busy) { FBusy = true; }
    ~TBusyGuard() { FBusy = false; }
    TBusyGuard(const TBusyGuard &) = delete;
    TBusyGuard &operator=(const TBusyGuard &) = delete;

private:
    bool &FBusy;
};
