#pragma once

#include "framework/browser/BrowserItems.h"
#include "framework/points/PointsU.h"
#include "framework/stream/Identity.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TLumiReader;
class TLumiWriter;

// Event codes passed to the observers.
enum : uint8_t {
    dsFreeing = 0,
    dsCaptionChanged = 1,
    dsPointAdded = 3,
    dsPointRemoved = 4,
    dsPointRemovedToo = 5,
    dsSorted = 6,
    dsOffsetChanged = 7,
    dsReferenceChanged = 8,
    dsPointsRemoved = 9,
    dsCleared = 11,
    dsClearedToo = 12,
};

// The flags of Flags and Flags2.
enum : uint8_t { dfFlag1 = 1, dfFlag2 = 2, dfFlag4 = 4, dfFlag8 = 8 };

// The point container behind one or more series. Shared by hand-counted
// references: a holder calls AddRef when it takes the data set and
// TryDestroy when it lets it go; the last TryDestroy frees it. A data set
// is therefore made by Create and never deleted directly: Destroy frees one
// that nobody holds.
class TKVLDataSet : public TPersistent
{
public:
    using TPointList = std::vector<std::unique_ptr<TXYPoint>>;
    using TObserver = std::function<void(TKVLDataSet &sender, uint8_t event, TObject *obj)>;

    // A new data set without holders.
    static TKVLDataSet *Create();
    // The class's virtual constructor.
    virtual TKVLDataSet *NewOfSameClass() const;

    void AddRef(int32_t n);
    // One holder lets go; the last one frees the data set (after event 0).
    // Never raises: observers' and OnRelease's errors are swallowed here.
    void TryDestroy() noexcept;
    // Frees a data set that nobody holds; raises "Exception:Use TryDestroy
    // instead" while any holder remains.
    void Destroy();

    // Observers get every change; the id removes them again. Adding or
    // removing observers, and letting the data set go, is safe from
    // inside a notification.
    int AddObserver(TObserver handler);
    void RemoveObserver(int id);
    std::size_t ObserverCount() const { return observers_.size(); }

    // --- fields
    double UserDouble1 = 0;
    std::vector<TKVLDataSet *> SubDataSets; // not owned
    double UserDouble2 = 0;
    uint8_t Kind = 0;
    uint8_t UserByte1 = 0;
    uint8_t UserByte2 = 0;
    bool Modified = false;
    // Owned by the data set unless GreyPointsShown: then they belong
    // elsewhere and are only shown.
    std::vector<TXYPoint *> GreyPoints;
    bool GreyPointsShown = false;
    bool Sorted = true;
    bool SyncSet = false;
    std::vector<TXYPoint *> SelectedPoints; // not owned
    double MaxX = 0, MaxY = 0, MinX = 0, MinY = 0;
    std::function<void(TKVLDataSet &sender)> OnRelease;
    int32_t MaxOrdinal = 0, MinOrdinal = 0;
    bool RollingWindow = false;
    double WindowDays = 7.0;
    bool IndexMode = false;
    double SyncX = 0;
    int32_t SyncIndex = 0;
    std::string ExternalKey;

    int32_t RefCount() const { return refCount_; }
    const std::string &Caption() const { return caption_; }
    double ReferenceValue() const { return referenceValue_; }
    bool NoSort() const { return noSort_; }
    double XOffset() const { return xOffset_; }
    double YOffset() const { return yOffset_; }
    bool KeepOrdinals() const { return keepOrdinals_; }
    uint8_t Flags() const { return flags_; }
    uint8_t Flags2() const { return flags2_; }
    double UserDouble3() const { return userDouble3_; }
    double UserDouble4() const { return userDouble4_; }
    TBrowseItem *BrowseItem() const { return browseItem_.get(); }
    void SetBrowseItem(std::unique_ptr<TBrowseItem> item) { browseItem_ = std::move(item); }
    TUniqueParameterInformation *ParameterInfo() const { return parameterInfo_.get(); }
    void SetParameterInfo(std::unique_ptr<TUniqueParameterInformation> info)
    {
        parameterInfo_ = std::move(info);
    }

    // --- points
    const TPointList &Points() const { return points_; }
    const TPointList &ExtraPoints() const { return extraPoints_; }
    const TPointList &ControlPoints() const { return controlPoints_; }
    // Appends (no ordered insertion); trims to the window when rolling.
    void Add(std::unique_ptr<TXYPoint> point);
    void AddExtraPoint(std::unique_ptr<TXYPoint> point);
    void AddControlPoint(std::unique_ptr<TXYPoint> point);
    // Whether anything follows each Add: observers, or a rolling window.
    bool Watched() const { return RollingWindow || !observers_.empty(); }
    // Room for count more points, for one who adds them in bulk; the list
    // still grows by at least half, so many small bulks cost no more.
    void Reserve(std::size_t count)
    {
        if (count > points_.capacity() - points_.size())
            ReservePoints(points_, std::max(points_.size() + count, points_.capacity() * 3 / 2));
    }
    // Raise the list's index error outside 0..Count-1.
    TXYPoint *Items(std::size_t index) const;
    std::size_t Count() const { return points_.size(); }
    TXYPoint *First() const { return Items(0); }
    TXYPoint *Last() const;
    TXYPoint *ExtraItems(std::size_t index) const;
    std::size_t ExtraCount() const { return extraPoints_.size(); }
    double PointX(const TXYPoint &point) const;
    void Sort();
    static int CompareByX(const TXYPoint &a, const TXYPoint &b);
    static int CompareByOrdinal(const TXYPoint &a, const TXYPoint &b);
    void Clear();

    // --- attributes
    void ChangeCaption(const std::string &value);
    void SetReferenceValue(double value);
    void SetNoSort(bool value);
    void SetXOffset(double value);
    void SetYOffset(double value);
    void SetKeepOrdinals(bool value) { keepOrdinals_ = value; }
    void SetFlags(uint8_t value);
    void SetFlags2(uint8_t value) { flags2_ = value; }
    void SetXUnit(const std::string &value);
    void SetYUnit(const std::string &value);
    void SetBaseXUnit(const std::string &value);
    void SetBaseYUnit(const std::string &value);
    std::string GetXUnit() const;
    std::string GetYUnit() const { return yUnit_; }
    std::string GetBaseXUnit() const { return baseXUnit_; }
    std::string GetBaseYUnit() const { return baseYUnit_; }
    void SetUserDouble3(double value) { userDouble3_ = value; }
    void SetUserDouble4(double value) { userDouble4_ = value; }
    virtual std::string GetXText() const;
    virtual std::string GetYText() const;
    double GetMinX() const;
    double GetMaxX() const;

    // --- computations
    double Average();
    double AreaUnderCurve() const;
    void TrimToWindow(bool fromNow, bool freeRemoved);
    virtual void UpdateLimits(const TXYPoint *added, const TXYPoint *removed);
    void Notify(uint8_t event, TObject *obj);

    void AssignTo(TPersistent &dest) const override;

    // --- records, written inside the owning serie's folding
    // Reads one record it knows and answers true; answers false (reading
    // nothing) for any other.
    virtual bool ReadTag(int32_t tag, TLumiReader &reader);
    virtual void Write(TLumiWriter &writer) const;

protected:
    TKVLDataSet();
    ~TKVLDataSet() override;

private:
    friend class TDataSetBusy;
    bool TrimList(std::vector<TXYPoint *> *greyList, TPointList *ownedList, double limit,
                  bool freeRemoved, bool notify);
    void Widen(const TXYPoint &point);
    void FreeGreyPoints();

    std::string caption_;
    TPointList controlPoints_;
    double referenceValue_ = 100.0;
    bool noSort_ = false;
    TPointList points_;
    int32_t refCount_ = 0;
    double xOffset_ = 0, yOffset_ = 0;
    struct TObserverEntry
    {
        int Id;
        TObserver Handler;
    };
    std::vector<TObserverEntry> observers_;
    int nextObserverId_ = 1;
    bool keepOrdinals_ = false;
    TPointList extraPoints_;
    uint8_t flags_ = dfFlag1 | dfFlag4;
    uint8_t flags2_ = dfFlag2;
    std::string baseXUnit_, baseYUnit_;
    std::string xUnit_, yUnit_;
    double userDouble3_ = 0, userDouble4_ = 0;
    std::unique_ptr<TBrowseItem> browseItem_;
    std::unique_ptr<TUniqueParameterInformation> parameterInfo_;
    // set while an operation runs; a free asked for meanwhile waits for it
    int busy_ = 0;
    bool freePending_ = false;
};

// Lets go of a data set that may be null.
void TryDestroy(TKVLDataSet *dataSet) noexcept;

// One counted reference: AddRef on taking a data set, TryDestroy on letting
// it go.
class TDataSetHolder
{
public:
    TDataSetHolder() = default;
    explicit TDataSetHolder(TKVLDataSet *dataSet) { Reset(dataSet); }
    ~TDataSetHolder() { Reset(nullptr); }
    TDataSetHolder(const TDataSetHolder &) = delete;
    TDataSetHolder &operator=(const TDataSetHolder &) = delete;

    // Takes the new one first, then lets the old one go.
    void Reset(TKVLDataSet *dataSet) noexcept
    {
        TKVLDataSet *old = dataSet_;
        dataSet_ = dataSet;
        if (dataSet_)
            dataSet_->AddRef(1);
        TryDestroy(old);
    }
    TKVLDataSet *Get() const { return dataSet_; }
    TKVLDataSet *operator->() const { return dataSet_; }
    TKVLDataSet &operator*() const { return *dataSet_; }
    explicit operator bool() const { return dataSet_ != nullptr; }

private:
    TKVLDataSet *dataSet_ = nullptr;
};
