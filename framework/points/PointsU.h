#pragma once

#include "framework/points/PointSerie.h"
#include "framework/stream/LumiStreamParser.h"
#include "framework/stream/PersistIt.h"
#include "framework/utility/Numeric.h"
#include "framework/utility/SharedEnums.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One value of a plot serie. Stored as a group record of its record type
// whose payload is raw fields (X, Y, OrdinalNo, then the kind's own).
class TXYPoint : public TPersistIt
{
public:
    // X and Y as given and OrdinalNo X rounded (halves to even); both 0
    // leave everything 0.
    explicit TXYPoint(double x = 0, double y = 0)
    {
        if (x != 0 || y != 0) {
            XValue = x;
            YValue = y;
            OrdinalNo = RoundToInt32(x);
        }
    }

    // Points of the small kinds come from slabs shared by many points, not
    // one heap block each: a file's million values are made and freed in
    // bulk. Any thread may free a point.
    static void *operator new(std::size_t size);
    static void operator delete(void *memory, std::size_t size) noexcept;

    int32_t OrdinalNo = 0;
    double XValue = 0;
    double YValue = 0;

    // The class's virtual constructor.
    virtual std::unique_ptr<TXYPoint> NewOfSameClass(double x, double y) const;
    // A copy of the same class made by NewOfSameClass(0, 0) and Assign.
    std::unique_ptr<TXYPoint> Clone() const;

    void AssignTo(TPersistent &dest) const override;
    // Record 22: X, Y and OrdinalNo; the rest of the group is skipped.
    void ReadTag(int32_t tag, TLumiReader &reader) override;
    int32_t GetRecordType() const override;
    // A group of the record type around WriteData.
    void Save(TLumiWriter &writer) const override;
    // The hint for the serie object showing the point (null or any object).
    virtual std::string GetHint(const TObject *serie) const;
    // The payload alone.
    virtual void WriteData(TLumiWriter &writer) const;

protected:
    // Reads the fixed raw fields of a point group; raises on a record too
    // short for them.
    void ReadXYO(TLumiReader &reader, int32_t size, bool withY);
    void WriteXYO(TLumiWriter &writer, bool withY) const;
    void AssignXYPart(TXYPoint &dest) const;
};

// Carves plain points (TXYPoint itself) for one list that takes many in a
// row, in slabs of their own: the list's points then lie in order in
// memory, and FreePoints lets them go without visiting each. Used by one
// thread at a time; its points may be freed by any thread, as any point.
class TPointArena
{
public:
    TPointArena() = default;
    ~TPointArena();
    TPointArena(TPointArena &&other) noexcept;
    TPointArena(const TPointArena &) = delete;
    TPointArena &operator=(const TPointArena &) = delete;
    TPointArena &operator=(TPointArena &&) = delete;

    // A new TXYPoint (x, y), owned by the caller and freed as any point.
    TXYPoint *New(double x, double y)
    {
        if (!slab_ || next_ > SlabBytes - PointBytes) [[unlikely]]
            return NewInNextSlab(x, y);
        void *memory = static_cast<char *>(slab_) + next_;
        next_ += PointBytes;
        ++carved_;
        return ::new (memory) TXYPoint(x, y);
    }

    // The arena of a thread's other small points, of any kind.
    enum TShared { Shared };
    explicit TPointArena(TShared) : plain_(false) {}

private:
    friend class TXYPoint;
    static constexpr std::size_t SlabBytes = std::size_t{1} << 16;
    // Placed, not allocated: the point's own alignment is all it needs.
    static constexpr std::size_t PointBytes =
        (sizeof(TXYPoint) + alignof(TXYPoint) - 1) / alignof(TXYPoint) * alignof(TXYPoint);
    TXYPoint *NewInNextSlab(double x, double y);
    void *Take(std::size_t size);
    void Drop() noexcept;

    void *slab_ = nullptr;
    std::size_t next_ = 0;
    int64_t carved_ = 0;
    bool plain_ = true;
};

// Frees every point of the list, which is empty afterwards, as clearing it
// would.
void FreePoints(std::vector<std::unique_ptr<TXYPoint>> &points) noexcept;
// The memory of a large empty list, kept (up to a bound) for the next list
// that ReservePoints makes room in; the list has none afterwards.
void KeepPointListMemory(std::vector<std::unique_ptr<TXYPoint>> &points) noexcept;
// Room for capacity points in the list, from kept memory where there is.
void ReservePoints(std::vector<std::unique_ptr<TXYPoint>> &points, std::size_t capacity);

// The caption line: the serie's caption cut to 40 characters; empty
// without a serie.
std::string SerieCaptionText(const TXYPoint &point, const TObject *serie);
// The serie's X kind; 2 without a serie.
uint8_t SerieXKind(const TXYPoint &point, const TObject *serie);
// The point's X as its serie shows it; "#" and OrdinalNo without a serie.
std::string GetXText(const TXYPoint &point, const TObject *serie);

// Groups the kinds that mark special values.
class TSpecialPoint : public TXYPoint
{
public:
    using TXYPoint::TXYPoint;
    std::unique_ptr<TXYPoint> NewOfSameClass(double x, double y) const override;
};

// A value that is infinite: no Y stored. Record 25.
class TInfinitePoint : public TSpecialPoint
{
public:
    using TSpecialPoint::TSpecialPoint;
    std::unique_ptr<TXYPoint> NewOfSameClass(double x, double y) const override;
    void ReadTag(int32_t tag, TLumiReader &reader) override;
    int32_t GetRecordType() const override;
    std::string GetHint(const TObject *serie) const override;
    void WriteData(TLumiWriter &writer) const override;
};

// A value below the detection limit. Record 28.
class TUnderDetectionLimitPoint : public TSpecialPoint
{
public:
    using TSpecialPoint::TSpecialPoint;
    std::unique_ptr<TXYPoint> NewOfSameClass(double x, double y) const override;
    void ReadTag(int32_t tag, TLumiReader &reader) override;
    int32_t GetRecordType() const override;
    std::string GetHint(const TObject *serie) const override;
    void WriteData(TLumiWriter &writer) const override;
};

// Two measured values (Y and X) and the time of the pair. Record 24.
class TYYPoint : public TXYPoint
{
public:
    using TXYPoint::TXYPoint;
    double TimeValue = 0;
    std::unique_ptr<TXYPoint> NewOfSameClass(double x, double y) const override;
    void AssignTo(TPersistent &dest) const override;
    int32_t GetRecordType() const override;
    std::string GetHint(const TObject *serie) const override;
    void WriteData(TLumiWriter &writer) const override;
};

// A mean (Y) with its spread. Record 21.
class TStdDevPoint : public TXYPoint
{
public:
    using TXYPoint::TXYPoint;
    int32_t N = 0;
    int32_t ExtraN = 0; // included in N
    double SD = 0;
    double SEM = 0;
    std::unique_ptr<TXYPoint> NewOfSameClass(double x, double y) const override;
    void AssignTo(TPersistent &dest) const override;
    int32_t GetRecordType() const override;
    std::string GetHint(const TObject *serie) const override;
    void WriteData(TLumiWriter &writer) const override;
};

// A video frame: Y is the frame number from 0. Record 230.
class TVideoFrame : public TXYPoint
{
public:
    using TXYPoint::TXYPoint;
    int32_t AVIFileNumber = 0;
    std::unique_ptr<TXYPoint> NewOfSameClass(double x, double y) const override;
    void AssignTo(TPersistent &dest) const override;
    int32_t GetRecordType() const override;
    std::string GetHint(const TObject *serie) const override;
    void WriteData(TLumiWriter &writer) const override;
};

// A point aimed at a named target (not stored). Saved as record 22.
class TTargetedPoint : public TXYPoint
{
public:
    using TXYPoint::TXYPoint;
    std::string TargetName;
    std::unique_ptr<TXYPoint> NewOfSameClass(double x, double y) const override;
    void AssignTo(TPersistent &dest) const override;
    void WriteData(TLumiWriter &writer) const override;
};

// An event with its text. Record 26: X, OrdinalNo, string record 9.
class TEventPoint : public TTargetedPoint
{
public:
    using TTargetedPoint::TTargetedPoint;
    const std::string &Text() const { return text_; }
    // Stored without leading and trailing blanks and control characters.
    void SetText(const std::string &value);
    std::unique_ptr<TXYPoint> NewOfSameClass(double x, double y) const override;
    void AssignTo(TPersistent &dest) const override;
    int32_t GetRecordType() const override;
    std::string GetHint(const TObject *serie) const override;
    void WriteData(TLumiWriter &writer) const override;

private:
    std::string text_;
};

// Six-character zero-terminated text field (at most five characters).
using TShortField = std::array<char, 6>;

// An analyser sample. Record 27.
class TKalvexDataPoint : public TXYPoint
{
public:
    using TXYPoint::TXYPoint;
    // The byte as read; values past the enumeration are kept.
    TAnalyseResult AnalyseResult = arNormal;
    double OriginalTimeStamp = 0;

    std::string ID() const;
    std::string UserVialNo() const;
    // The first five characters.
    void SetID(const std::string &value);
    void SetUserVialNo(const std::string &value);
    void SetAnalyseResult(TAnalyseResult value) { AnalyseResult = value; }

    std::unique_ptr<TXYPoint> NewOfSameClass(double x, double y) const override;
    void AssignTo(TPersistent &dest) const override;
    int32_t GetRecordType() const override;
    std::string GetHint(const TObject *serie) const override;
    void WriteData(TLumiWriter &writer) const override;

private:
    TShortField id_{};
    TShortField userVialNo_{};
};

// Groups the kinds that control a serie.
class TControlPoint : public TXYPoint
{
public:
    using TXYPoint::TXYPoint;
    std::unique_ptr<TXYPoint> NewOfSameClass(double x, double y) const override;
};

// A record boundary; Y holds the boundary code. Record 85.
class TRecordDelimiterPoint : public TControlPoint
{
public:
    using TControlPoint::TControlPoint;
    std::unique_ptr<TXYPoint> NewOfSameClass(double x, double y) const override;
    void ReadTag(int32_t tag, TLumiReader &reader) override;
    int32_t GetRecordType() const override;
};

// Several values at one X. Record -29.
class TMultivaluePoint : public TXYPoint
{
public:
    using TXYPoint::TXYPoint;
    std::vector<double> Values;
    std::unique_ptr<TXYPoint> NewOfSameClass(double x, double y) const override;
    void AssignTo(TPersistent &dest) const override;
    // Raises on a count that is negative or larger than the record holds.
    void ReadTag(int32_t tag, TLumiReader &reader) override;
    int32_t GetRecordType() const override;
    std::string GetHint(const TObject *serie) const override;
    void WriteData(TLumiWriter &writer) const override;
};

// An analyser sample of the second analyser kind. Record 165.
class TPelloraDataPoint : public TXYPoint
{
public:
    using TXYPoint::TXYPoint;
    TAnalyseResult AnalyseResult = arNormal;
    std::string AnalyseResultString; // not stored
    std::string VialID;
    bool Hidden = false;
    int32_t AttemptNo = 0;
    void SetAnalyseResult(TAnalyseResult value) { AnalyseResult = value; }

    std::unique_ptr<TXYPoint> NewOfSameClass(double x, double y) const override;
    void AssignTo(TPersistent &dest) const override;
    int32_t GetRecordType() const override;
    std::string GetHint(const TObject *serie) const override;
    void WriteData(TLumiWriter &writer) const override;
};

// Registers the point prototype.
void InitializePointsU(TPrototypeRegistry &registry);
