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
    // in the registry's order; the other kinds come with their classes
    // (TKalvexSerie and TYYSerie before the histogram serie, the others
    // after it)
    TSerieObject::RegisterSerieClass(SerieClassOf<TSerie>("TSerie"));
    TSerieObject::RegisterSerieClass(SerieClassOf<THistogramSerie>("THistogramSerie"));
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
