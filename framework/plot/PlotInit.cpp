/*
 * Sets up and tears down the plot's serie machinery. InitializeSeriesC sets the line width
 * defaults and the axis, registers nine serie classes with TSerieObject in a set order, and adds
 * two prototypes to the given registry. FinalizeSeriesC empties the serie class list.
 * ComputePlotLineWidths recomputes the default widths of series and axes.
 */
#include "framework/plot/PlotInit.h"

#include "framework/plot/Axis.h"
#include "framework/plot/DataSetVariants.h"
#include "framework/plot/HelpLines.h"
#include "framework/plot/LineSerie.h"
#include "framework/plot/SerieKinds.h"
#include "framework/stream/LumiStreamParser.h"

void InitializeSeriesC(TPrototypeRegistry &registry)
{
    // The constant defaults are set first, then ComputeDefaultLineWidth derives the serie width
    // from them; ComputePlotLineWidths repeats that once the screen is known.
    DefaultLineWidth = 1;
    LineWidthTenthsMm = 3;
    ComputeDefaultLineWidth();
    InitializeAxis();
    // the first class answering a record type wins: the order is fixed
    TSerieObject::RegisterSerieClass(SerieClassOf<TSerie>("TSerie"));
    TSerieObject::RegisterSerieClass(SerieClassOf<TKalvexSerie>("TKalvexSerie"));
    TSerieObject::RegisterSerieClass(SerieClassOf<TYYSerie>("TYYSerie"));
    TSerieObject::RegisterSerieClass(SerieClassOf<THistogramSerie>("THistogramSerie"));
    TSerieObject::RegisterSerieClass(SerieClassOf<TEventSerie>("TEventSerie"));
    TSerieObject::RegisterSerieClass(SerieClassOf<TVideoSerie>("TVideoSerie"));
    TSerieObject::RegisterSerieClass(SerieClassOf<TStdSEMSerie>("TStdSEMSerie"));
    TSerieObject::RegisterSerieClass(SerieClassOf<TMultibarSeries>("TMultibarSeries"));
    TSerieObject::RegisterSerieClass(SerieClassOf<TPelloraDataSeries>("TPelloraDataSeries"));
    // The registry takes ownership of both prototypes, the quick-save wrapper before the line
    // serie.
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
