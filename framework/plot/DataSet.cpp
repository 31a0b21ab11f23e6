/*
 * A reference-counted set of XY points that tells registered observers of each change and frees
 * itself only once no operation on it is still running. The set owns three point lists: the main
 * points, extra points and control points. Grey points are held as raw pointers and are owned
 * unless GreyPointsShown is set. TDataSetBusy guards count the running operations; TryDestroy or
 * Destroy only mark a free as pending, and the guard that brings the count back to zero deletes
 * the object. A rolling window trims the oldest points from the front of sorted lists, and the X,
 * Y and ordinal limits are either widened per point or recomputed.
 */
#include "framework/plot/DataSet.h"

#include "framework/utility/DateTime.h"

#include <QString>
#include <algorithm>
#include <map>

// Marks a data set busy for one operation; a free asked for during the
// operation (by an observer) happens when the outermost operation ends.
class TDataSetBusy
{
public:
    // Guards nest: only the guard whose exit brings busy_ back to zero does the pending delete, so
    // a set freed by an observer is not destroyed while outer methods still use its members.
    explicit TDataSetBusy(TKVLDataSet &dataSet) : dataSet_(dataSet) { ++dataSet_.busy_; }
    ~TDataSetBusy()
    {
        // After this delete the data set is gone, so no code after a guard's scope in the same
        // method may touch members; it also requires a heap object, which Create provides.
        if (--dataSet_.busy_ == 0 && dataSet_.freePending_)
            delete &dataSet_;
    }
    TDataSetBusy(const TDataSetBusy &) = delete;
    TDataSetBusy &operator=(const TDataSetBusy &) = delete;

private:
    TKVLDataSet &dataSet_;
};

TKVLDataSet *TKVLDataSet::Create()
{
    return new TKVLDataSet();
}

TKVLDataSet *TKVLDataSet::NewOfSameClass() const
{
    return Create();
}

// Goes through SetFlags rather than the field, so the four-bit mask and the keep-ordinals rule
// apply to the defaults as well.
TKVLDataSet::TKVLDataSet()
{
    SetFlags(dfFlag1 | dfFlag4);
    SetFlags2(dfFlag2);
}

TKVLDataSet::~TKVLDataSet()
{
    // observers first, last first; then the points
    while (!observers_.empty())
        observers_.pop_back();
    FreePoints(points_);
    KeepPointListMemory(points_);
    extraPoints_.clear();
    controlPoints_.clear();
    // Grey points are deleted here only when they are not merely shown.
    FreeGreyPoints();
    SelectedPoints.clear();
}

// The sum is taken in 64 bits and clamped, so a count of INT32_MAX plus 1 stays at INT32_MAX
// instead of wrapping; a negative n releases.
void TKVLDataSet::AddRef(int32_t n)
{
    const int64_t count = int64_t(refCount_) + n;
    refCount_ = static_cast<int32_t>(std::clamp<int64_t>(count, INT32_MIN, INT32_MAX));
}

// Once a free is pending, further calls do nothing. The guard is taken before the count drops, so
// dsFreeing observers run on a live object and the delete waits for the guard's end. For example,
// a count of 1 becomes 0, which marks the free and notifies; a count of 3 becomes 2 and only calls
// OnRelease.
void TKVLDataSet::TryDestroy() noexcept
{
    if (freePending_)
        return;
    TDataSetBusy busy(*this);
    // Keeps the decrement from wrapping below INT32_MIN.
    if (refCount_ > INT32_MIN)
        --refCount_;
    // A set that was never AddRef'd frees too: a count of 0 becomes -1, which is below 1.
    if (refCount_ < 1) {
        freePending_ = true;
        try {
            Notify(dsFreeing, nullptr);
        } catch (...) {
            // freeing goes on whatever an observer does
        }
    } else if (OnRelease) {
        try {
            OnRelease(*this);
        } catch (...) {
        }
    }
}

// Lets callers release a possibly null pointer.
void TryDestroy(TKVLDataSet *dataSet) noexcept
{
    if (dataSet)
        dataSet->TryDestroy();
}

// Unlike TryDestroy, no observer is told and a zero or negative count is accepted. The delete
// happens as this guard ends unless an outer guard is running, so the caller must not use the set
// afterwards.
void TKVLDataSet::Destroy()
{
    // a holder would be left with a freed data set
    if (refCount_ > 0)
        throw Exception("Exception:Use TryDestroy instead");
    if (freePending_)
        return;
    TDataSetBusy busy(*this);
    freePending_ = true;
}

int TKVLDataSet::AddObserver(TObserver handler)
{
    // Ids grow with each call, so a stale id passed to RemoveObserver matches nothing instead of a
    // later observer.
    const int id = nextObserverId_++;
    observers_.push_back(TObserverEntry{id, std::move(handler)});
    return id;
}

void TKVLDataSet::RemoveObserver(int id)
{
    const auto it = std::find_if(observers_.begin(), observers_.end(),
                                 [id](const TObserverEntry &e) { return e.Id == id; });
    if (it != observers_.end())
        observers_.erase(it);
}

// Every event except dsSorted marks the set Modified. The guard keeps the set alive even if a
// handler calls TryDestroy during the loop.
void TKVLDataSet::Notify(uint8_t event, TObject *obj)
{
    TDataSetBusy busy(*this);
    if (event != dsSorted)
        Modified = true;
    // The selection is dropped as a whole when a removed point is among the selected ones.
    if ((event == dsPointRemoved || event == dsPointRemovedToo) && !SelectedPoints.empty()) {
        if (auto *point = dynamic_cast<TXYPoint *>(obj)) {
            if (std::find(SelectedPoints.begin(), SelectedPoints.end(), point) !=
                SelectedPoints.end())
                SelectedPoints.clear();
        }
    }
    if (event == dsCleared || event == dsClearedToo)
        SelectedPoints.clear();
    // by id, so that observers may come and go meanwhile
    std::vector<int> ids;
    ids.reserve(observers_.size());
    for (const TObserverEntry &e : observers_)
        ids.push_back(e.Id);
    // Observers added during the loop are not called in this round, and those removed before their
    // turn are skipped.
    for (int id : ids) {
        const auto it = std::find_if(observers_.begin(), observers_.end(),
                                     [id](const TObserverEntry &e) { return e.Id == id; });
        if (it == observers_.end() || !it->Handler)
            continue;
        const TObserver handler = it->Handler; // the entry may go during the call
        handler(*this, event, obj);
    }
}

void TKVLDataSet::Add(std::unique_ptr<TXYPoint> point)
{
    if (!point)
        return;
    // Without watchers, the new point skips the rolling window and gets no dsPointAdded.
    if (!Watched()) {
        // Nobody to tell and nothing to trim: a load adds many in a row.
        points_.push_back(std::move(point));
        Modified = true;
        return;
    }
    TDataSetBusy busy(*this);
    TXYPoint *added = point.get();
    points_.push_back(std::move(point));
    // The trim counts back from Now. The new point, being last, goes only if every point up to it
    // lies at or before the limit.
    if (RollingWindow)
        TrimToWindow(true, true);
    // the window may have taken the new point straight away: then there
    // is nothing added to tell about
    if (!points_.empty() && points_.back().get() == added)
        Notify(dsPointAdded, added);
}

void TKVLDataSet::AddExtraPoint(std::unique_ptr<TXYPoint> point)
{
    if (point)
        extraPoints_.push_back(std::move(point));
}

void TKVLDataSet::AddControlPoint(std::unique_ptr<TXYPoint> point)
{
    if (!point)
        return;
    controlPoints_.push_back(std::move(point));
    const std::size_t n = controlPoints_.size();
    // Only an out-of-order newest point triggers the stable sort, so equal keys keep insertion
    // order. A NaN X never compares less, so it never triggers a sort.
    if (n >= 2 && PointX(*controlPoints_[n - 1]) < PointX(*controlPoints_[n - 2])) {
        auto less = [this](const auto &a, const auto &b) {
            return (IndexMode ? CompareByOrdinal(*a, *b) : CompareByX(*a, *b)) < 0;
        };
        std::stable_sort(controlPoints_.begin(), controlPoints_.end(), less);
    }
}

TXYPoint *TKVLDataSet::Items(std::size_t index) const
{
    if (index >= points_.size())
        throw Exception("List index out of bounds (" + std::to_string(index) + ")");
    return points_[index].get();
}

// On an empty list this asks Items for index 0, which throws rather than returning null.
TXYPoint *TKVLDataSet::Last() const
{
    return Items(points_.empty() ? 0 : points_.size() - 1);
}

TXYPoint *TKVLDataSet::ExtraItems(std::size_t index) const
{
    if (index >= extraPoints_.size())
        throw Exception("List index out of bounds (" + std::to_string(index) + ")");
    return extraPoints_[index].get();
}

double TKVLDataSet::PointX(const TXYPoint &point) const
{
    return IndexMode ? static_cast<double>(point.OrdinalNo) : point.XValue;
}

int TKVLDataSet::CompareByX(const TXYPoint &a, const TXYPoint &b)
{
    if (a.XValue < b.XValue)
        return -1;
    if (a.XValue > b.XValue)
        return 1;
    return 0;
}

int TKVLDataSet::CompareByOrdinal(const TXYPoint &a, const TXYPoint &b)
{
    if (a.OrdinalNo < b.OrdinalNo)
        return -1;
    if (a.OrdinalNo > b.OrdinalNo)
        return 1;
    return 0;
}

// A NaN key is treated as -INFINITY, so NaN points move to the front in their original order. All
// three owned lists are sorted by the same key. dsSorted is sent only when there are at least two
// points, yet Sorted becomes true even for zero or one point.
void TKVLDataSet::Sort()
{
    if (noSort_)
        return;
    TDataSetBusy busy(*this);
    if (points_.size() > 1) {
        // NaN compares as equal to everything: keep a strict weak order
        auto key = [this](const TXYPoint &p) {
            const double x = IndexMode ? static_cast<double>(p.OrdinalNo) : p.XValue;
            return std::isnan(x) ? -INFINITY : x;
        };
        auto less = [&key](const auto &a, const auto &b) { return key(*a) < key(*b); };
        std::stable_sort(points_.begin(), points_.end(), less);
        std::stable_sort(controlPoints_.begin(), controlPoints_.end(), less);
        std::stable_sort(extraPoints_.begin(), extraPoints_.end(), less);
        Notify(dsSorted, nullptr);
    }
    Sorted = true;
}

void TKVLDataSet::FreeGreyPoints()
{
    if (!GreyPointsShown)
        for (TXYPoint *p : GreyPoints)
            delete p;
    GreyPoints.clear();
}

// Leaves the limits as they are; the dsCleared notification also clears the selection.
void TKVLDataSet::Clear()
{
    TDataSetBusy busy(*this);
    FreePoints(points_);
    extraPoints_.clear();
    controlPoints_.clear();
    FreeGreyPoints();
    Notify(dsCleared, nullptr);
}

void TKVLDataSet::ChangeCaption(const std::string &value)
{
    if (value == caption_)
        return;
    TDataSetBusy busy(*this);
    caption_ = value;
    Notify(dsCaptionChanged, nullptr);
}

// The old value is compared before zero is replaced: with 100 stored, setting 0 differs, stores
// 100 again and still sends dsReferenceChanged.
void TKVLDataSet::SetReferenceValue(double value)
{
    if (value == referenceValue_)
        return;
    TDataSetBusy busy(*this);
    referenceValue_ = value == 0 ? 100.0 : value;
    SelectedPoints.clear();
    Notify(dsReferenceChanged, nullptr);
}

// Turning this on clears Sorted, which stops TrimList and so the rolling window. Turning it off
// does not mark the set sorted; a Sort is needed.
void TKVLDataSet::SetNoSort(bool value)
{
    if (value == noSort_)
        return;
    noSort_ = value;
    if (value)
        Sorted = false;
}

// The offset setters notify even when the value is unchanged.
void TKVLDataSet::SetXOffset(double value)
{
    TDataSetBusy busy(*this);
    xOffset_ = value;
    Notify(dsOffsetChanged, nullptr);
}

void TKVLDataSet::SetYOffset(double value)
{
    TDataSetBusy busy(*this);
    yOffset_ = value;
    Notify(dsOffsetChanged, nullptr);
}

// Only the low four bits are kept. Keeping ordinals is switched on when the result equals dfFlag4
// alone, and is never switched off here.
void TKVLDataSet::SetFlags(uint8_t value)
{
    flags_ = value & 0x0F;
    if (flags_ == dfFlag4)
        SetKeepOrdinals(true);
}

void TKVLDataSet::SetXUnit(const std::string &value)
{
    xUnit_ = TrimControls(value);
}

void TKVLDataSet::SetYUnit(const std::string &value)
{
    yUnit_ = TrimControls(value);
}

// The base unit also becomes the unit when GetXUnit is empty. Without a browse item and outside
// the Kind 9 case, GetXUnit is always empty, so xUnit_ is overwritten every time.
void TKVLDataSet::SetBaseXUnit(const std::string &value)
{
    baseXUnit_ = TrimControls(value);
    if (GetXUnit().empty())
        SetXUnit(baseXUnit_);
}

void TKVLDataSet::SetBaseYUnit(const std::string &value)
{
    baseYUnit_ = TrimControls(value);
    if (GetYUnit().empty())
        SetYUnit(baseYUnit_);
}

// A stored xUnit_ is returned only with a browse item. Kind 9 with two sub sets takes the second
// one's Y unit. Otherwise the result is empty.
std::string TKVLDataSet::GetXUnit() const
{
    if (browseItem_)
        return xUnit_;
    if (Kind == 9 && SubDataSets.size() == 2 && SubDataSets[1])
        return SubDataSets[1]->GetYUnit();
    return {};
}

std::string TKVLDataSet::GetXText() const
{
    return {};
}

std::string TKVLDataSet::GetYText() const
{
    if (browseItem_)
        return TrimControls(browseItem_->ParameterInfo().Key());
    // sorted without regard to case; a text equal to one already there
    // (ignoring case) is dropped, the first one kept
    std::vector<std::string> texts;
    auto upper = [](const std::string &s) {
        std::string u = s;
        for (char &c : u)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return u;
    };
    // For example, sub texts "pH", "PH" and "Temp" give the keys "PH" and "TEMP", which yield
    // "(pH, Temp)". A sub set without a browse item contributes its own parenthesised list.
    std::map<std::string, std::string> byKey;
    for (const TKVLDataSet *sub : SubDataSets) {
        if (!sub)
            continue;
        const std::string text = sub->GetYText();
        byKey.emplace(upper(text), text);
    }
    for (const auto &entry : byKey) {
        const std::string trimmed = TrimControls(entry.second);
        if (!trimmed.empty())
            texts.push_back(trimmed);
    }
    std::string joined;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        joined += texts[i];
        if (i + 1 < texts.size())
            joined += ", ";
    }
    // With no non-empty text the result is empty rather than "()".
    if (joined.empty())
        return {};
    return "(" + joined + ")";
}

double TKVLDataSet::GetMinX() const
{
    return IndexMode ? static_cast<double>(MinOrdinal) : MinX;
}

double TKVLDataSet::GetMaxX() const
{
    return IndexMode ? static_cast<double>(MaxOrdinal) : MaxX;
}

// Besides averaging, this renumbers ordinals 1..n (capped at INT32_MAX) unless keepOrdinals_ is
// set. For Y values 1, 2 and 4 it returns 7/3; for an empty list it returns 0.
double TKVLDataSet::Average()
{
    if (points_.empty())
        return 0;
    long double sum = 0;
    for (std::size_t i = 0; i < points_.size(); ++i) {
        if (!keepOrdinals_)
            points_[i]->OrdinalNo = static_cast<int32_t>(std::min<std::size_t>(i + 1, INT32_MAX));
        sum += points_[i]->YValue;
    }
    return static_cast<double>(sum / static_cast<long double>(points_.size()));
}

// Trapezoid rule over the points in stored order, with each X step multiplied by 24. For X 0 to
// 0.5 and Y 2 and 4 the area is 0.5*24*3 = 36. Fewer than two points give 0.
double TKVLDataSet::AreaUnderCurve() const
{
    long double area = 0;
    for (std::size_t i = 1; i < points_.size(); ++i) {
        const TXYPoint &a = *points_[i - 1];
        const TXYPoint &b = *points_[i];
        area += (static_cast<long double>(b.XValue) - a.XValue) * 24 *
                (static_cast<long double>(a.YValue) + b.YValue) / 2;
    }
    return static_cast<double>(area);
}

// With WindowDays 30 and a last X of 45000, the limit is 44970. Only the first list that loses
// points is trimmed in each call. The selection is cleared even if nothing goes.
void TKVLDataSet::TrimToWindow(bool fromNow, bool freeRemoved)
{
    if (points_.empty())
        return;
    TDataSetBusy busy(*this);
    SelectedPoints.clear();
    const double limit = (fromNow ? Now() : points_.back()->XValue) - WindowDays;
    if (TrimList(nullptr, &points_, limit, freeRemoved, true))
        return;
    // grey points belong to the data set unless they are only shown
    if (TrimList(&GreyPoints, nullptr, limit, !GreyPointsShown, false))
        return;
    TrimList(nullptr, &extraPoints_, limit, false, false);
}

// Exactly one of greyList and ownedList is given. Nothing is removed unless the set is Sorted and
// the first X lies strictly below the limit; then the leading run with X at most the limit goes.
// For X 1, 2, 3, 5 and limit 3, three points are removed. Returns whether any point was removed.
bool TKVLDataSet::TrimList(std::vector<TXYPoint *> *greyList, TPointList *ownedList, double limit,
                           bool freeRemoved, bool notify)
{
    const std::size_t size = greyList ? greyList->size() : ownedList->size();
    auto at = [&](std::size_t i) -> TXYPoint * {
        return greyList ? (*greyList)[i] : (*ownedList)[i].get();
    };
    if (size == 0 || !Sorted || !(at(0)->XValue < limit))
        return false;
    std::size_t n = 1;
    while (n < size && at(n)->XValue <= limit)
        ++n;
    if (greyList) {
        std::vector<TXYPoint *> removed(greyList->begin(), greyList->begin() + long(n));
        greyList->erase(greyList->begin(), greyList->begin() + long(n));
        if (freeRemoved)
            for (TXYPoint *p : removed)
                delete p;
        return true;
    }
    // an owning list frees what leaves it; only the announced trim tells
    // the observers and updates the limits
    TPointList removed;
    removed.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        removed.push_back(std::move((*ownedList)[i]));
    ownedList->erase(ownedList->begin(), ownedList->begin() + long(n));
    // The removed points stay alive in `removed` until the return, so a dsPointRemoved observer
    // can still read the point. Several removals cause a full recompute.
    if (freeRemoved && notify) {
        if (n > 1) {
            Notify(dsPointsRemoved, nullptr);
            UpdateLimits(nullptr, nullptr);
        } else {
            UpdateLimits(nullptr, removed[0].get());
            Notify(dsPointRemoved, removed[0].get());
        }
    }
    return true;
}

// Only widens, so the caller must seed the limits first.
void TKVLDataSet::Widen(const TXYPoint &p)
{
    if (p.XValue > MaxX)
        MaxX = p.XValue;
    if (p.XValue < MinX)
        MinX = p.XValue;
    if (p.OrdinalNo > MaxOrdinal)
        MaxOrdinal = p.OrdinalNo;
    if (p.OrdinalNo < MinOrdinal)
        MinOrdinal = p.OrdinalNo;
    if (p.YValue > MaxY)
        MaxY = p.YValue;
    if (p.YValue < MinY)
        MinY = p.YValue;
}

void TKVLDataSet::UpdateLimits(const TXYPoint *added, const TXYPoint *removed)
{
    if (added) {
        Widen(*added);
        return;
    }
    // Fast path for dropping the oldest point that held no Y extreme. MinX is raised to MaxX and
    // then widened by the new front. For X 10, 11 and 12 with 10 removed, MinX becomes 12, then
    // 11.
    if (removed && Sorted && !points_.empty() && removed->YValue != MaxY &&
        removed->YValue != MinY && removed->OrdinalNo == MinOrdinal && removed->XValue == MinX) {
        MinOrdinal = MaxOrdinal;
        MinX = MaxX;
        Widen(*points_.front());
        return;
    }
    if (!points_.empty()) {
        TXYPoint &p0 = *points_.front();
        MaxX = MinX = p0.XValue;
        MaxY = MinY = p0.YValue;
        // Unless ordinals are kept, the full recompute renumbers every point 1..n.
        if (!keepOrdinals_)
            p0.OrdinalNo = 1;
        MaxOrdinal = MinOrdinal = p0.OrdinalNo;
        for (std::size_t i = 0; i < points_.size(); ++i) {
            if (!keepOrdinals_)
                points_[i]->OrdinalNo =
                    static_cast<int32_t>(std::min<std::size_t>(i + 1, INT32_MAX));
            Widen(*points_[i]);
        }
        // The sync position resets to the first X only when it was not set explicitly and a browse
        // item exists.
        if (!SyncSet && browseItem_) {
            SyncX = GetMinX();
            SyncIndex = 0;
        }
    } else {
        // An empty set gets default ranges: ordinals 1 to 10, Y 0 to 1, and X from Now to one day
        // later.
        MinOrdinal = 1;
        MaxOrdinal = 10;
        MinY = 0;
        MaxY = 1;
        MinX = Now();
        MaxX = MinX + 1;
        SyncSet = false;
    }
}

void TKVLDataSet::AssignTo(TPersistent &dest) const
{
    auto *target = dynamic_cast<TKVLDataSet *>(&dest);
    if (!target) {
        TPersistent::AssignTo(dest);
        return;
    }
    // onto itself: clearing the target would lose every point
    if (target == this)
        return;
    target->SetFlags(flags_);
    target->SetFlags2(flags2_);
    target->UserDouble1 = UserDouble1;
    target->UserByte1 = UserByte1;
    target->caption_ = caption_;
    target->UserDouble2 = UserDouble2;
    target->Kind = Kind;
    target->ExternalKey = ExternalKey;
    // This notifies the target's observers and clears the target's selection.
    target->SetReferenceValue(referenceValue_);
    target->SyncX = SyncX;
    target->SyncSet = SyncSet;
    target->UserByte2 = UserByte2;
    target->noSort_ = noSort_;
    target->MaxX = MaxX;
    target->MinX = MinX;
    target->MaxY = MaxY;
    target->MinY = MinY;
    target->xOffset_ = xOffset_;
    target->yOffset_ = yOffset_;
    target->Sorted = Sorted;
    target->RollingWindow = RollingWindow;
    target->WindowDays = WindowDays;
    // The target is cleared only after the limits are copied, so it keeps the source's limits. The
    // copied points are added without notification.
    target->Clear();
    for (const auto &p : points_)
        target->points_.push_back(p->Clone());
    for (const auto &p : extraPoints_)
        target->extraPoints_.push_back(p->Clone());
    for (const auto &p : controlPoints_)
        target->controlPoints_.push_back(p->Clone());
    target->parameterInfo_.reset();
    if (parameterInfo_) {
        target->parameterInfo_ = std::make_unique<TUniqueParameterInformation>();
        target->parameterInfo_->Assign(*parameterInfo_);
    }
    target->browseItem_.reset();
    if (browseItem_) {
        std::unique_ptr<TBrowseItem> copy = browseItem_->NewOfSameClass();
        copy->Assign(*browseItem_);
        target->browseItem_ = std::move(copy);
    }
    // The target refers to the same sub data sets; they are not copied.
    target->SubDataSets = SubDataSets;
    // Base units come first, so the explicit units set after them win.
    target->SetBaseYUnit(GetBaseYUnit());
    target->SetBaseXUnit(GetBaseXUnit());
    target->SetYUnit(GetYUnit());
    target->SetXUnit(GetXUnit());
    target->SetUserDouble4(userDouble4_);
    target->SetUserDouble3(userDouble3_);
    target->SetKeepOrdinals(keepOrdinals_);
}
