#include "framework/plot/PlotInit.h"

#include "framework/plot/Axis.h"
#include "framework/plot/DataSetVariants.h"
#include "framework/plot/HelpLines.h"
#include "framework/plot/LineSerie.h"
#include "framework/stream/LumiStreamParser.h"

void InitializeSeriesC(TPrototypeRegistry &registry)
{
    DefaultLineWidth = 1;
    LineWidthTenthsMm = 3;
    ComputeDefaultLineWidth();
    InitializeAxis();
    // the other kinds of the registry come with their classes
    TSerieObject::RegisterSerieClass(SerieClassOf<TSerie>("TSerie"));
    registry.Register(std::make_unique<TSerieObjectQuickSave>());
    registry.Register(std::make_unique<TSerie>(nullptr));
}

void FinalizeSeriesC()
{
    ClearSerieClasses();
}

void ComputePlotLineWidths()
{
    ComputeDefaultLineWidth();
    ComputeAxisDefaultLineWidth();
}
