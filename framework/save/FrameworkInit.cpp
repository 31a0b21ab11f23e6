#include "framework/save/FrameworkInit.h"

#include "framework/browser/BrowseKinds.h"
#include "framework/care/CareEvents.h"
#include "framework/plot/PlotInit.h"
#include "framework/points/PointsU.h"
#include "framework/stream/Identity.h"
#include "framework/stream/LumiStreamParser.h"
#include "framework/utility/DateTimeTexts.h"
#include "framework/utility/KVLObjGr.h"
#include "framework/utility/Screen.h"

void InitializeFramework()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // in the order of the prototypes: identities, browse classes, series
    // (the serie classes and their two prototypes belong here), points,
    // care events (last)
    InitializeKVLClass(PrototypeRegistry());
    InitializeBrowserItems();
    InitializeSeriesC(PrototypeRegistry());
    InitializePointsU(PrototypeRegistry());
    InitializeCareEvents(PrototypeRegistry());
    InitializeDateTimeTexts();
    InitializeKVLObjGr();
    InitializeScreen();
    ComputePlotLineWidths();
}

extern "C" void QuorvitaneInitializeFramework(void)
{
    InitializeFramework();
}
