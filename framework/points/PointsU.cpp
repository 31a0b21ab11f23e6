/*
 * Defines the point kinds of a data set: how each copies itself, writes and reads its record and
 * builds its hint text, and the memory those points live in. Each kind answers GetRecordType and
 * WriteData, which Save wraps in a group of that tag. ReadTag reads back the groups whose tag it
 * knows and hands any other to its base. Small points are carved from 64 KiB slabs aligned on
 * their own size, so a point's slab is its address masked down. Each slab counts its living points
 * and goes to a bounded spare list when the count reaches zero. FreePoints releases runs of plain
 * points at once, and KeepPointListMemory with ReservePoints passes the buffers of large emptied
 * lists to the next bulk fill.
 */
#include "framework/points/PointsU.h"

#include "framework/stream/Identity.h"
#include "framework/stream/LumiReader.h"
#include "framework/stream/LumiWriter.h"
#include "framework/stream/RawFields.h"
#include "framework/utility/DateTime.h"
#include "framework/utility/Format.h"
#include "framework/utility/KVLFunc.h"
#include "framework/utility/Numeric.h"
#include "framework/utility/ResourceTexts.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>

namespace {

const char *const CrLf = "\r\n";

void PutByte(TLumiWriter &writer, uint8_t value)
{
    writer.WriteData(&value, 1);
}

// Thrown for any record too short for its fixed fields or whose value count does not fit it.
[[noreturn]] void ShortRecord()
{
    throw Exception("Exception:Error in file");
}

// The size of a point group whose fixed payload takes Minimum bytes.
int32_t ReadPointSize(TLumiReader &reader, int32_t minimum)
{
    const int32_t size = reader.ReadSize();
    // The minimums used below match 8 bytes per double and 4 per int: 20 for X, Y and the ordinal,
    // 12 without Y.
    if (size < minimum)
        ShortRecord();
    return size;
}

const IPointSerie *AsSerie(const TObject *serie)
{
    return dynamic_cast<const IPointSerie *>(serie);
}

std::string ShortCaption(const IPointSerie &serie)
{
    return ShortenText(serie.GetCaption(), 40);
}

// "caption CRLF" when shown in a serie object, else nothing.
std::string CaptionLineIfSerie(const TObject *serie)
{
    if (const IPointSerie *s = AsSerie(serie))
        return ShortCaption(*s) + CrLf;
    return {};
}

std::string FieldText(const TShortField &field)
{
    // Stops at the first zero byte, or takes the whole field when there is none, so a value
    // filling every byte still reads back.
    std::size_t n = 0;
    while (n < field.size() && field[n] != '\0')
        ++n;
    return std::string(field.data(), n);
}

void SetField(TShortField &field, const std::string &value)
{
    // Zero-fills first so a shorter value leaves no bytes of the old one; at most 5 characters are
    // kept, so "ABCDEFG" is stored as "ABCDE".
    field.fill('\0');
    const std::size_t n = value.size() < 5 ? value.size() : 5;
    std::memcpy(field.data(), value.data(), n);
}

// Steps shared by the analyser samples: caption, quality, Y and X lines.
std::string AnalyserHead(const TXYPoint &point, TAnalyseResult result, const TObject *serie)
{
    std::string hint = CaptionLineIfSerie(serie);
    // An analyser flag puts its message between blank lines above the value; any other result adds
    // nothing.
    if (result == arUnderDetectionLimit)
        hint += std::string(CrLf) + LoadResString(rsUnderDetectionLimit) + CrLf + CrLf;
    else if (result == arOverLinearityInterval)
        hint += std::string(CrLf) + LoadResString(rsAboveLinearityInterval) + CrLf + CrLf;
    // Y gets a precision argument of 4 here, where the plain point hint passes none.
    hint += LoadResString(rsHintY) + FloatToStrG(point.YValue, 4) + CrLf;
    hint += LoadResString(rsHintX) + GetXText(point, serie) + CrLf;
    return hint;
}

// Under the address sanitizer every point has its own block, so that a
// point used after it was freed is still found.
#if defined(__SANITIZE_ADDRESS__)
#define QUORVITANE_POINT_SLABS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVITANE_POINT_SLABS 0
#endif
#endif
#ifndef QUORVITANE_POINT_SLABS
#define QUORVITANE_POINT_SLABS 1
#endif

// A slab is carved in order by one thread and freed when its last point is:
// it counts its living points, plus a large hold while its thread still
// carves it, so that no thread but the carving one touches more than the
// count.
constexpr std::size_t kSlabBytes = std::size_t{1} << 16;
// The count keeps a cache line of its own.
constexpr std::size_t kSlabHeader = 64;
// Points up to 64 bytes come from slabs; larger ones come from the global heap.
constexpr std::size_t kLargestSlabPoint = 64;
// Slab blocks are rounded up to 16 bytes, so a 64 KiB slab holds at most (65536 - 64) / 16 = 4092
// points.
constexpr std::size_t kSlabGrain = 16;
// Far above 4092, so frees alone cannot bring Living to zero while the carving thread still holds
// the slab.
constexpr int64_t kCarverHold = int64_t{1} << 40;

struct TPointSlab
{
    // Living is the hold minus the points freed. When the carver drops the slab it removes the
    // hold less the points it carved, leaving the living count. Example: 3 carved and 2 freed
    // gives hold - 2; the drop subtracts hold - 3, leaving 1.
    std::atomic<int64_t> Living{kCarverHold};
    // Carved by a TPointArena: every point in it is a plain TXYPoint.
    bool Plain = false;
};

// Slabs freed are kept for the next points up to a bound, so that loading
// a file again does not wait for fresh memory from the system.
constexpr int kSpareSlabsKept = 1024;
std::mutex spareSlabsLock;
void *spareSlabs = nullptr; // each holds the next one's address
int spareSlabCount = 0;

// The living slabs of plain points, by address: FreePoints looks a point's
// slab up here before it reads anything there, for a point from the heap
// has no slab header.
std::mutex plainSlabsLock;
// Made at the first use and never destroyed, as the kept lists: points may
// come before and go after every other object of the program.
std::unordered_set<std::uintptr_t> &PlainSlabs()
{
    static auto *slabs = new std::unordered_set<std::uintptr_t>;
    return *slabs;
}

// The memory of large point lists whose data set went, kept for the next
// list filled in bulk up to a bound, as slabs are.
using TPointList = std::vector<std::unique_ptr<TXYPoint>>;
constexpr std::size_t kKeptListLeast = 4096;
constexpr std::size_t kKeptListEntries = std::size_t{8} << 20;
std::mutex keptListsLock;
std::vector<TPointList> &KeptLists()
{
    static auto *lists = new std::vector<TPointList>;
    return *lists;
}
// Sum of the capacities in KeptLists, guarded by keptListsLock and never above kKeptListEntries.
std::size_t keptListEntries = 0;

bool IsPlainSlab(std::uintptr_t slab)
{
    std::lock_guard<std::mutex> hold(plainSlabsLock);
    return PlainSlabs().count(slab) != 0;
}

void *NewPointSlab()
{
    {
        std::lock_guard<std::mutex> hold(spareSlabsLock);
        if (void *slab = spareSlabs) {
            // Pops the head: its first bytes hold the next spare's address, read with memcpy since
            // the slab holds no pointer object there.
            std::memcpy(&spareSlabs, slab, sizeof spareSlabs);
            --spareSlabCount;
            return slab;
        }
    }
    // Aligned on its own size, so masking any point's address with ~(kSlabBytes - 1) finds the
    // slab header.
    void *memory = std::aligned_alloc(kSlabBytes, kSlabBytes);
    if (!memory)
        throw std::bad_alloc();
    return memory;
}

void ReleasePointSlab(TPointSlab *slab, int64_t count) noexcept
{
    // fetch_sub returns the count before the subtraction, so only the call that brings it to zero
    // goes on; every other call returns at once.
    if (slab->Living.fetch_sub(count, std::memory_order_acq_rel) != count)
        return;
    // Unregistered before the memory is reused, so FreePoints never takes a spare or freed block
    // for a plain slab.
    if (slab->Plain) {
        std::lock_guard<std::mutex> hold(plainSlabsLock);
        PlainSlabs().erase(reinterpret_cast<std::uintptr_t>(slab));
    }
    // The header ends here because the spare link is written over its bytes.
    slab->~TPointSlab();
    {
        std::lock_guard<std::mutex> hold(spareSlabsLock);
        if (spareSlabCount < kSpareSlabsKept) {
            std::memcpy(static_cast<void *>(slab), &spareSlabs, sizeof spareSlabs);
            spareSlabs = slab;
            ++spareSlabCount;
            return;
        }
    }
    // Past 1024 spares the memory goes back to the system; aligned_alloc memory is released with
    // free.
    std::free(slab);
}

std::size_t SlabSize(std::size_t size)
{
    // Rounds up to the grain: 40 becomes 48, and 48 stays 48.
    return (size + kSlabGrain - 1) / kSlabGrain * kSlabGrain;
}

#if QUORVITANE_POINT_SLABS
// Every other small point of a thread.
thread_local TPointArena pointSlabCursor(TPointArena::Shared);
#endif

} // namespace

// --- TPointArena

TPointArena::~TPointArena()
{
    // Gives up the carver's hold, so the slab goes once its carved points have gone.
    Drop();
}

TPointArena::TPointArena(TPointArena &&other) noexcept
    : slab_(other.slab_), next_(other.next_), carved_(other.carved_), plain_(other.plain_)
{
    // The moved-from arena keeps no slab, so its destructor releases nothing a second time.
    other.slab_ = nullptr;
}

void TPointArena::Drop() noexcept
{
    if (slab_)
        ReleasePointSlab(static_cast<TPointSlab *>(slab_), kCarverHold - carved_);
    slab_ = nullptr;
}

void *TPointArena::Take(std::size_t size)
{
    // A new slab is also begun when this size would run past the end; the rest of the old slab
    // stays unused.
    if (!slab_ || next_ + size > kSlabBytes) {
        // The new slab is obtained before the old one is dropped, so a failed allocation leaves
        // the arena as it was.
        void *memory = NewPointSlab();
        Drop();
        auto *slab = new (memory) TPointSlab;
        if (plain_) {
            try {
                std::lock_guard<std::mutex> hold(plainSlabsLock);
                // Registered before any point is carved, so FreePoints can recognise every point
                // of this slab.
                PlainSlabs().insert(reinterpret_cast<std::uintptr_t>(slab));
            } catch (...) {
                // If the set cannot grow, the fresh slab is freed and the exception passes on. The
                // arena is then left without a slab, since the old one was already dropped.
                slab->~TPointSlab();
                std::free(memory);
                throw;
            }
            slab->Plain = true;
        }
        slab_ = slab;
        // Points begin after the 64-byte header, which keeps the shared count on a cache line of
        // its own.
        next_ = kSlabHeader;
        carved_ = 0;
    }
    void *point = static_cast<char *>(slab_) + next_;
    next_ += size;
    ++carved_;
    return point;
}

TXYPoint *TPointArena::NewInNextSlab(double x, double y)
{
#if QUORVITANE_POINT_SLABS
    static_assert(SlabBytes == kSlabBytes && PointBytes <= kLargestSlabPoint);
    // Global placement new bypasses TXYPoint's own operator new, so the point lands in this
    // arena's slab rather than the thread's shared one.
    return ::new (Take(PointBytes)) TXYPoint(x, y);
#else
    // Every point its own block: the arena never has a slab.
    return new TXYPoint(x, y);
#endif
}

void FreePoints(std::vector<std::unique_ptr<TXYPoint>> &points) noexcept
{
#if QUORVITANE_POINT_SLABS
    // A plain point's destructor does nothing: its slab's count is all
    // that its going changes, once for each run of points in one slab.
    constexpr std::uintptr_t SlabMask = ~std::uintptr_t{kSlabBytes - 1};
    // run is the plain slab whose points are being counted and inRun how many of them; notPlain
    // remembers the last slab found not to be plain, so consecutive points there skip the locked
    // lookup.
    std::uintptr_t run = 0;
    int64_t inRun = 0;
    std::uintptr_t notPlain = 0;
    for (std::unique_ptr<TXYPoint> &owned : points) {
        TXYPoint *point = owned.release();
        if (!point)
            continue;
        // Every slab starts on a 64 KiB boundary, so masking gives the slab a point came from; a
        // heap point gives an address the set lookup rejects.
        const std::uintptr_t slab = reinterpret_cast<std::uintptr_t>(point) & SlabMask;
        if (slab == run) {
            ++inRun;
            continue;
        }
        // A point in another plain slab closes the previous run with one release for all its
        // points and starts a new run.
        if (slab != notPlain && IsPlainSlab(slab)) {
            if (inRun)
                ReleasePointSlab(reinterpret_cast<TPointSlab *>(run), inRun);
            run = slab;
            inRun = 1;
            continue;
        }
        notPlain = slab;
        // Any other point is destroyed normally, and its operator delete gives back its own slab
        // share or heap block.
        delete point;
    }
    if (inRun)
        ReleasePointSlab(reinterpret_cast<TPointSlab *>(run), inRun);
#endif
    // With slabs every pointer was released above, so clearing only drops null entries; without
    // slabs, clearing destroys the points.
    points.clear();
}

void KeepPointListMemory(std::vector<std::unique_ptr<TXYPoint>> &points) noexcept
{
    const std::size_t capacity = points.capacity();
    // Only empty lists of at least 4096 entries are kept; anything else is left with the caller.
    if (!points.empty() || capacity < kKeptListLeast)
        return;
    std::lock_guard<std::mutex> hold(keptListsLock);
    // Written as a subtraction so the test cannot overflow, as keptListEntries never exceeds the
    // bound. With 8,388,608 entries allowed and 8,380,000 kept, a list of 10,000 is refused.
    if (capacity > kKeptListEntries - keptListEntries)
        return;
    try {
        // If the push fails, the list simply stays with the caller and no count changes.
        KeptLists().push_back(std::move(points));
    } catch (...) {
        return;
    }
    keptListEntries += capacity;
}

void ReservePoints(std::vector<std::unique_ptr<TXYPoint>> &points, std::size_t capacity)
{
    if (capacity <= points.capacity())
        return;
    TPointList memory;
    {
        std::lock_guard<std::mutex> hold(keptListsLock);
        std::vector<TPointList> &keptLists = KeptLists();
        // The smallest that is large enough.
        auto fit = keptLists.end();
        // With kept capacities 8192 and 6000 and a request for 5000, the 6000 one is chosen.
        for (auto it = keptLists.begin(); it != keptLists.end(); ++it)
            if (it->capacity() >= capacity &&
                (fit == keptLists.end() || it->capacity() < fit->capacity()))
                fit = it;
        if (fit != keptLists.end()) {
            // Taken out of the count, then removed by moving the last kept list into its place;
            // the order of kept lists does not matter.
            keptListEntries -= fit->capacity();
            memory = std::move(*fit);
            *fit = std::move(keptLists.back());
            keptLists.pop_back();
        }
    }
    // No kept list was large enough and memory is still empty, so the vector grows in the usual
    // way.
    if (memory.capacity() < capacity) {
        points.reserve(capacity);
        return;
    }
    // Moving the points takes no memory: the kept list holds them all.
    for (std::unique_ptr<TXYPoint> &point : points)
        memory.push_back(std::move(point));
    // The kept list was empty and larger than the old capacity, so the pushes above never
    // reallocate. After the swap, memory holds the old buffer of moved-from nulls.
    points.swap(memory);
    memory.clear();
    // The old buffer may in turn be kept for a later fill.
    KeepPointListMemory(memory);
}

// --- TXYPoint

void *TXYPoint::operator new(std::size_t size)
{
#if QUORVITANE_POINT_SLABS
    // Small objects come from the thread's shared slab, rounded to the 16-byte grain; this
    // thread_local cursor exists only in slab builds.
    if (size <= kLargestSlabPoint)
        return pointSlabCursor.Take(SlabSize(size));
#endif
    return ::operator new(size);
}

void TXYPoint::operator delete(void *memory, [[maybe_unused]] std::size_t size) noexcept
{
    if (!memory)
        return;
#if QUORVITANE_POINT_SLABS
    // Sizes up to 64 bytes were carved by operator new, so the block is given back by lowering its
    // slab's count by one; the slab is found by masking the address.
    if (size <= kLargestSlabPoint) {
        const auto address = reinterpret_cast<std::uintptr_t>(memory);
        ReleasePointSlab(reinterpret_cast<TPointSlab *>(address & ~(kSlabBytes - 1)), 1);
        return;
    }
#endif
    ::operator delete(memory);
}

std::unique_ptr<TXYPoint> TXYPoint::NewOfSameClass(double x, double y) const
{
    return std::make_unique<TXYPoint>(x, y);
}

std::unique_ptr<TXYPoint> TXYPoint::Clone() const
{
    // NewOfSameClass is virtual, so the copy has this point's own kind before Assign copies into
    // it.
    std::unique_ptr<TXYPoint> copy = NewOfSameClass(0, 0);
    copy->Assign(*this);
    return copy;
}

void TXYPoint::AssignXYPart(TXYPoint &dest) const
{
    dest.XValue = XValue;
    dest.YValue = YValue;
    dest.OrdinalNo = OrdinalNo;
}

void TXYPoint::AssignTo(TPersistent &dest) const
{
    // Any TXYPoint target gets X, Y and OrdinalNo; other targets go to TPersistIt's AssignTo.
    if (auto *target = dynamic_cast<TXYPoint *>(&dest))
        AssignXYPart(*target);
    else
        TPersistIt::AssignTo(dest);
}

void TXYPoint::ReadXYO(TLumiReader &reader, int32_t size, bool withY)
{
    // The caller must call LeaveGroup after reading its own extra fields, as each ReadTag here
    // does.
    reader.EnterGroup(size);
    XValue = ReadRawDouble(reader);
    // When withY is false, YValue keeps its value, for kinds whose record has no Y.
    if (withY)
        YValue = ReadRawDouble(reader);
    OrdinalNo = ReadRawInt(reader);
}

void TXYPoint::WriteXYO(TLumiWriter &writer, bool withY) const
{
    WriteRawDouble(writer, XValue);
    if (withY)
        WriteRawDouble(writer, YValue);
    WriteRawInt(writer, OrdinalNo);
}

void TXYPoint::ReadTag(int32_t tag, TLumiReader &reader)
{
    // 22 is the tag GetRecordType writes, so a saved plain point reads back through here.
    if (tag != 22) {
        TPersistIt::ReadTag(tag, reader);
        return;
    }
    ReadXYO(reader, ReadPointSize(reader, 20), true);
    reader.LeaveGroup();
}

int32_t TXYPoint::GetRecordType() const
{
    return 22;
}

void TXYPoint::Save(TLumiWriter &writer) const
{
    // The tag and the payload come from virtual calls, so this one Save writes every kind.
    writer.BeginGroup(GetRecordType());
    WriteData(writer);
    writer.EndGroup();
}

std::string TXYPoint::GetHint(const TObject *serie) const
{
    // Without a serie the caption part is empty and the hint starts with a line break.
    return SerieCaptionText(*this, serie) + CrLf + LoadResString(rsHintY) + FloatToStrG(YValue) +
           CrLf + LoadResString(rsHintX) + GetXText(*this, serie);
}

void TXYPoint::WriteData(TLumiWriter &writer) const
{
    WriteXYO(writer, true);
}

std::string SerieCaptionText(const TXYPoint &, const TObject *serie)
{
    if (const IPointSerie *s = AsSerie(serie))
        return ShortCaption(*s);
    return {};
}

uint8_t SerieXKind(const TXYPoint &, const TObject *serie)
{
    if (const IPointSerie *s = AsSerie(serie))
        return s->GetXKind();
    // Index, matching GetXText, which shows the ordinal number when there is no serie.
    return 2;
}

// Appended rather than "#" + text, which GCC 12 at -O3 warns of wrongly.
static std::string NumberText(long long number)
{
    std::string text = "#";
    text += std::to_string(number);
    return text;
}

std::string GetXText(const TXYPoint &point, const TObject *serie)
{
    const IPointSerie *s = AsSerie(serie);
    // With no serie, the point's own ordinal is shown, for example "#7".
    if (!s)
        return NumberText(point.OrdinalNo);
    const double x = s->GetDisplayX(point);
    switch (s->GetXKind()) {
    case 0:
        return DateTimeText(x);
    case 1:
        return FloatToStrG(x);
    case 2:
        return NumberText(RoundToInt64(x));
    case 3:
        return TimeSpanText(x);
    // Kinds past 3 give no X text.
    default:
        return {};
    }
}

// --- the kinds

std::unique_ptr<TXYPoint> TSpecialPoint::NewOfSameClass(double x, double y) const
{
    return std::make_unique<TSpecialPoint>(x, y);
}

std::unique_ptr<TXYPoint> TInfinitePoint::NewOfSameClass(double x, double y) const
{
    return std::make_unique<TInfinitePoint>(x, y);
}

void TInfinitePoint::ReadTag(int32_t tag, TLumiReader &reader)
{
    if (tag != 25) {
        TXYPoint::ReadTag(tag, reader);
        return;
    }
    // No Y in this record, so 12 bytes is the least size and YValue keeps its value.
    ReadXYO(reader, ReadPointSize(reader, 12), false);
    reader.LeaveGroup();
}

int32_t TInfinitePoint::GetRecordType() const
{
    return 25;
}

std::string TInfinitePoint::GetHint(const TObject *serie) const
{
    return SerieCaptionText(*this, serie) + CrLf + LoadResString(rsInfiniteAtX) +
           GetXText(*this, serie);
}

void TInfinitePoint::WriteData(TLumiWriter &writer) const
{
    WriteXYO(writer, false);
}

std::unique_ptr<TXYPoint> TUnderDetectionLimitPoint::NewOfSameClass(double x, double y) const
{
    return std::make_unique<TUnderDetectionLimitPoint>(x, y);
}

void TUnderDetectionLimitPoint::ReadTag(int32_t tag, TLumiReader &reader)
{
    if (tag != 28) {
        TXYPoint::ReadTag(tag, reader);
        return;
    }
    ReadXYO(reader, ReadPointSize(reader, 20), true);
    reader.LeaveGroup();
}

int32_t TUnderDetectionLimitPoint::GetRecordType() const
{
    return 28;
}

std::string TUnderDetectionLimitPoint::GetHint(const TObject *serie) const
{
    // The plain hint with a trailing asterisk.
    return TXYPoint::GetHint(serie) + "*";
}

void TUnderDetectionLimitPoint::WriteData(TLumiWriter &writer) const
{
    WriteXYO(writer, true);
}

std::unique_ptr<TXYPoint> TYYPoint::NewOfSameClass(double x, double y) const
{
    return std::make_unique<TYYPoint>(x, y);
}

void TYYPoint::AssignTo(TPersistent &dest) const
{
    if (auto *target = dynamic_cast<TYYPoint *>(&dest))
        target->TimeValue = TimeValue;
    TXYPoint::AssignTo(dest);
}

int32_t TYYPoint::GetRecordType() const
{
    return 24;
}

std::string TYYPoint::GetHint(const TObject *serie) const
{
    const auto *yy = dynamic_cast<const IYYPointSerie *>(serie);
    // Only a serie of value pairs gives this hint; any other serie, or none, gives an empty text.
    if (!yy)
        return {};
    std::string first = "Y", second = "X";
    const std::vector<std::string> captions = yy->SubDataSetCaptions();
    // Sub data set captions replace "Y" and "X" only when there are exactly two.
    if (captions.size() == 2) {
        first = ShortenText(captions[0], 40);
        second = ShortenText(captions[1], 40);
    }
    std::string hint =
        first + " = " + FloatToStrG(YValue) + CrLf + second + " = " + FloatToStrG(XValue) + CrLf;
    // The third line shows TimeValue by the serie's X kind, with kinds 1 and 2 both shown as a
    // plain number.
    switch (yy->GetXKind()) {
    case 0:
        hint += DateTimeText(TimeValue);
        break;
    case 1:
    case 2:
        hint += FloatToStrG(TimeValue);
        break;
    case 3:
        hint += TimeSpanText(TimeValue);
        break;
    default:
        break;
    }
    return hint;
}

void TYYPoint::WriteData(TLumiWriter &writer) const
{
    WriteXYO(writer, true);
    WriteRawDouble(writer, TimeValue);
}

std::unique_ptr<TXYPoint> TStdDevPoint::NewOfSameClass(double x, double y) const
{
    return std::make_unique<TStdDevPoint>(x, y);
}

void TStdDevPoint::AssignTo(TPersistent &dest) const
{
    if (auto *target = dynamic_cast<TStdDevPoint *>(&dest)) {
        target->SD = SD;
        target->SEM = SEM;
        target->N = N;
        target->ExtraN = ExtraN;
    }
    TXYPoint::AssignTo(dest);
}

int32_t TStdDevPoint::GetRecordType() const
{
    return 21;
}

std::string TStdDevPoint::GetHint(const TObject *serie) const
{
    // Without a serie the plain point hint is used, but a non-null object that is no serie throws
    // EInvalidCast.
    if (!serie)
        return TXYPoint::GetHint(serie);
    const IPointSerie *s = AsSerie(serie);
    if (!s)
        throw EInvalidCast();
    std::string pattern = LoadResString(rsStdDevY);
    if (const auto *sem = dynamic_cast<const IStdSEMPointSerie *>(serie)) {
        // The SEM and SD parts are added only when the serie shows them and the value is positive.
        if (sem->IsSEMShown() && SEM > 0)
            pattern += LoadResString(rsStdDevSEM);
        if (sem->IsSDShown() && SD > 0)
            pattern += LoadResString(rsStdDevSD);
    }
    pattern += CrLf;
    pattern += LoadResString(ExtraN > 0 ? rsStdDevNExtra : rsStdDevN);
    pattern += CrLf;
    pattern += LoadResString(rsStdDevX);
    // Points counted without the extra ones: N = 10 with ExtraN = 3 gives 7.
    const long long counted = static_cast<long long>(N) - ExtraN;
    // The Format arguments keep a fixed order (Y, X text, SD, SEM, counted, extra), whichever
    // parts the pattern holds.
    return ShortCaption(*s) + CrLf +
           Format(pattern, {YValue, GetXText(*this, serie), SD, SEM, counted,
                            static_cast<long long>(ExtraN)});
}

void TStdDevPoint::WriteData(TLumiWriter &writer) const
{
    WriteXYO(writer, true);
    WriteRawDouble(writer, SD);
    WriteRawDouble(writer, SEM);
    WriteRawInt(writer, N);
    WriteRawInt(writer, ExtraN);
}

std::unique_ptr<TXYPoint> TVideoFrame::NewOfSameClass(double x, double y) const
{
    return std::make_unique<TVideoFrame>(x, y);
}

void TVideoFrame::AssignTo(TPersistent &dest) const
{
    if (auto *target = dynamic_cast<TVideoFrame *>(&dest))
        target->AVIFileNumber = AVIFileNumber;
    TXYPoint::AssignTo(dest);
}

int32_t TVideoFrame::GetRecordType() const
{
    return 230;
}

std::string TVideoFrame::GetHint(const TObject *serie) const
{
    // The shown number is Y plus one, rounded: Y = 41 gives "# 42".
    return CaptionLineIfSerie(serie) + "# " + FloatToStrG(std::nearbyint(YValue + 1)) + CrLf +
           LoadResString(rsHintX) + GetXText(*this, serie);
}

void TVideoFrame::WriteData(TLumiWriter &writer) const
{
    WriteXYO(writer, true);
    WriteRawInt(writer, AVIFileNumber);
}

std::unique_ptr<TXYPoint> TTargetedPoint::NewOfSameClass(double x, double y) const
{
    return std::make_unique<TTargetedPoint>(x, y);
}

void TTargetedPoint::AssignTo(TPersistent &dest) const
{
    TXYPoint::AssignTo(dest);
    if (auto *target = dynamic_cast<TTargetedPoint *>(&dest))
        target->TargetName = TargetName;
}

void TTargetedPoint::WriteData(TLumiWriter &writer) const
{
    WriteXYO(writer, true);
}

void TEventPoint::SetText(const std::string &value)
{
    // TrimControls runs on every set, copies included, since AssignTo goes through here.
    text_ = TrimControls(value);
}

std::unique_ptr<TXYPoint> TEventPoint::NewOfSameClass(double x, double y) const
{
    return std::make_unique<TEventPoint>(x, y);
}

void TEventPoint::AssignTo(TPersistent &dest) const
{
    // The text goes through SetText; TTargetedPoint then copies the target name and the base
    // fields.
    if (auto *target = dynamic_cast<TEventPoint *>(&dest))
        target->SetText(text_);
    TTargetedPoint::AssignTo(dest);
}

int32_t TEventPoint::GetRecordType() const
{
    return 26;
}

std::string TEventPoint::GetHint(const TObject *serie) const
{
    return CaptionLineIfSerie(serie) + LoadResString(rsHintX) + GetXText(*this, serie) + ": " +
           CrLf + text_;
}

void TEventPoint::WriteData(TLumiWriter &writer) const
{
    // No Y is written for an event; its text follows the X and the ordinal.
    WriteXYO(writer, false);
    writer.WriteString(9, text_);
}

std::string TKalvexDataPoint::ID() const
{
    return FieldText(id_);
}

std::string TKalvexDataPoint::UserVialNo() const
{
    return FieldText(userVialNo_);
}

void TKalvexDataPoint::SetID(const std::string &value)
{
    SetField(id_, value);
}

void TKalvexDataPoint::SetUserVialNo(const std::string &value)
{
    SetField(userVialNo_, value);
}

std::unique_ptr<TXYPoint> TKalvexDataPoint::NewOfSameClass(double x, double y) const
{
    return std::make_unique<TKalvexDataPoint>(x, y);
}

void TKalvexDataPoint::AssignTo(TPersistent &dest) const
{
    if (auto *target = dynamic_cast<TKalvexDataPoint *>(&dest)) {
        target->OriginalTimeStamp = OriginalTimeStamp;
        target->userVialNo_ = userVialNo_;
        target->id_ = id_;
        target->AnalyseResult = AnalyseResult;
    }
    TXYPoint::AssignTo(dest);
}

int32_t TKalvexDataPoint::GetRecordType() const
{
    return 27;
}

std::string TKalvexDataPoint::GetHint(const TObject *serie) const
{
    std::string hint = AnalyserHead(*this, AnalyseResult, serie);
    const std::string original = DateTimeText(OriginalTimeStamp);
    // The original time stamp is shown only when it differs from the X text.
    if (GetXText(*this, serie) != original)
        hint += std::string(" ( ") + original + ")" + CrLf;
    hint += LoadResString(rsVialIdIs) + UserVialNo();
    // The ID is shown in parentheses only when it differs from the user vial number.
    if (UserVialNo() != ID())
        hint += " (" + ID() + ")";
    return hint;
}

void TKalvexDataPoint::WriteData(TLumiWriter &writer) const
{
    WriteXYO(writer, true);
    WriteRawDouble(writer, OriginalTimeStamp);
    // The two short fields are written as strings, cut at their first zero byte by the getters.
    writer.WriteStringBody(UserVialNo());
    writer.WriteStringBody(ID());
    WriteRawInt(writer, AnalyseResult);
}

std::unique_ptr<TXYPoint> TControlPoint::NewOfSameClass(double x, double y) const
{
    return std::make_unique<TControlPoint>(x, y);
}

std::unique_ptr<TXYPoint> TRecordDelimiterPoint::NewOfSameClass(double x, double y) const
{
    return std::make_unique<TRecordDelimiterPoint>(x, y);
}

void TRecordDelimiterPoint::ReadTag(int32_t tag, TLumiReader &reader)
{
    if (tag != 85) {
        TXYPoint::ReadTag(tag, reader);
        return;
    }
    ReadXYO(reader, ReadPointSize(reader, 20), true);
    reader.LeaveGroup();
}

int32_t TRecordDelimiterPoint::GetRecordType() const
{
    return 85;
}

std::unique_ptr<TXYPoint> TMultivaluePoint::NewOfSameClass(double x, double y) const
{
    return std::make_unique<TMultivaluePoint>(x, y);
}

void TMultivaluePoint::AssignTo(TPersistent &dest) const
{
    TXYPoint::AssignTo(dest);
    if (auto *target = dynamic_cast<TMultivaluePoint *>(&dest))
        target->Values = Values;
}

void TMultivaluePoint::ReadTag(int32_t tag, TLumiReader &reader)
{
    if (tag != -29) {
        TXYPoint::ReadTag(tag, reader);
        return;
    }
    const int32_t size = ReadPointSize(reader, 24);
    ReadXYO(reader, size, true);
    // Read after X, Y and the ordinal, which fill the first 20 of the 24 bytes; a 48-byte record
    // allows (48 - 24) / 8 = 3 values.
    const int32_t count = ReadRawInt(reader);
    // the count must fit in the record: no read past it, no huge array
    if (count < 0 || count > (size - 24) / 8)
        ShortRecord();
    std::vector<double> values(static_cast<std::size_t>(count));
    for (double &v : values)
        v = ReadRawDouble(reader);
    Values = std::move(values);
    reader.LeaveGroup();
}

int32_t TMultivaluePoint::GetRecordType() const
{
    return -29;
}

std::string TMultivaluePoint::GetHint(const TObject *serie) const
{
    std::string hint = TXYPoint::GetHint(serie);
    for (double v : Values)
        hint += CrLf + FloatToStrG(v);
    return hint;
}

void TMultivaluePoint::WriteData(TLumiWriter &writer) const
{
    WriteXYO(writer, true);
    // Capped at 0x0FFFFFFF so the count fits the int32 field; only that many values are written.
    const std::size_t count = Values.size() > 0x0FFFFFFF ? 0x0FFFFFFF : Values.size();
    WriteRawInt(writer, static_cast<int32_t>(count));
    for (std::size_t i = 0; i < count; ++i)
        WriteRawDouble(writer, Values[i]);
}

std::unique_ptr<TXYPoint> TPelloraDataPoint::NewOfSameClass(double x, double y) const
{
    return std::make_unique<TPelloraDataPoint>(x, y);
}

void TPelloraDataPoint::AssignTo(TPersistent &dest) const
{
    if (auto *target = dynamic_cast<TPelloraDataPoint *>(&dest)) {
        target->AnalyseResult = AnalyseResult;
        target->VialID = VialID;
        target->Hidden = Hidden;
        target->AttemptNo = AttemptNo;
    }
    TXYPoint::AssignTo(dest);
}

int32_t TPelloraDataPoint::GetRecordType() const
{
    return 165;
}

std::string TPelloraDataPoint::GetHint(const TObject *serie) const
{
    std::string hint = AnalyserHead(*this, AnalyseResult, serie);
    // Vial and attempt lines appear only when set, and an attempt number of 1 or less is not
    // shown.
    if (!VialID.empty())
        hint += Format(LoadResString(rsVialIdFormat), {VialID}) + CrLf;
    if (AttemptNo > 1)
        hint += Format("Attempt no: %0:d", {AttemptNo}) + CrLf;
    if (Hidden)
        hint += std::string("Point was hidden in machine.") + CrLf;
    return hint;
}

void TPelloraDataPoint::WriteData(TLumiWriter &writer) const
{
    WriteXYO(writer, true);
    WriteRawInt(writer, AnalyseResult);
    writer.WriteStringBody(VialID);
    // Hidden is stored as one byte, 1 or 0.
    PutByte(writer, Hidden ? 1 : 0);
    WriteRawInt(writer, AttemptNo);
}

void InitializePointsU(TPrototypeRegistry &registry)
{
    registry.Register(std::make_unique<TXYPoint>(0, 0));
}
