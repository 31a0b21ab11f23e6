#pragma once

#include "framework/stream/Identity.h"
#include "framework/stream/PersistIt.h"
#include "framework/utility/Canvas.h"

#include <cstdint>
#include <memory>

class TSerieObject;

// A straight reference line y = (x - Origin) * Slope + Intercept that a
// serie owns and draws over its curve. Folding 159.
class THelpLine : public TGlyph
{
public:
    THelpLine() = default;

    TSerieObject *HelpLineSerie = nullptr; // the owning serie, not owned
    double Slope = 0;
    double Intercept = 0;
    double RangeFrom = 0;
    double RangeTo = 0; // RangeFrom = RangeTo = 0: the serie's first to last point
    double Origin = 0;

    // The class's virtual constructor.
    virtual std::unique_ptr<THelpLine> NewOfSameClass() const;

    // X in the serie's data X.
    double HelpLineValue(double x) const;

    void AssignTo(TPersistent &dest) const override;
    void ReadTag(int32_t tag, TLumiReader &reader) override;
    void Save(TLumiWriter &writer) const override;
    // Along the whole line, whatever the drawn range; Flag is not touched.
    TObject *HitTest(TPoint point, bool &flag) override;
    void Paint() override;
    // Draws the line on the canvas (a TCanvasObject) with its current pen.
    void GlyphHook(TObject *argument) override;
    void DrawOn(TCanvas &canvas);
};

// Hands a canvas to GlyphHook.
class TCanvasObject : public TObject
{
public:
    explicit TCanvasObject(TCanvas &canvas) : Canvas(canvas) {}
    TCanvas &Canvas;
};

// Stores one serie with its points in a single record (-17) and recreates
// the serie from its record type when read.
class TSerieObjectQuickSave : public TPersistent, public IPersistIT
{
public:
    TSerieObjectQuickSave();
    ~TSerieObjectQuickSave() override;

    // The serie written or read. A serie set for writing is not owned; one
    // made while reading belongs to the wrapper until TakeWrappedSerie.
    TSerieObject *WrappedSerie() const { return wrapped_; }
    void SetWrappedSerie(TSerieObject *serie);
    // The serie read, now the caller's; null when none was read.
    std::unique_ptr<TSerieObject> TakeWrappedSerie();

    void AddChild(std::unique_ptr<TObject> child) override;
    void EndRead() override;
    std::unique_ptr<TObject> CreateNew() const override;
    void ReadTag(int32_t tag, TLumiReader &reader) override;
    int32_t GetRecordType() const override { return -17; }
    void Save(TLumiWriter &writer) const override;

private:
    TSerieObject *wrapped_ = nullptr;
    std::unique_ptr<TSerieObject> owned_;
};
