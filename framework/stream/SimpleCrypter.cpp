/*
 * Writes and checks data blocks, each followed by optional random filler and a one-byte running
 * sum, and keeps one process-wide instance. WriteBlock and ReadBlock add every data and filler
 * byte to checksum_, which carries over from block to block. The stamp methods reset it to zero,
 * so a reader must call ReadStamp where the writer called WriteStamp, then read blocks of the same
 * sizes in the same order. The instance pointer lives in a function-local owner whose destructor
 * frees it at program end.
 */
#include "framework/stream/SimpleCrypter.h"

#include "framework/stream/Stream.h"
#include "framework/utility/Exception.h"

#include <QDateTime>
#include <chrono>
#include <memory>
#include <utility>

namespace {

// Owns the process-wide instance and frees it at program end.
struct InstanceOwner
{
    TSimpleCrypter *Instance = nullptr;
    ~InstanceOwner() { TSimpleCrypter::ReleaseInstance(); }
};

InstanceOwner &Owner()
{
    // Created on first use; its destructor runs at program end.
    static InstanceOwner owner;
    return owner;
}

uint8_t ByteSum(const uint8_t *bytes, int64_t count)
{
    unsigned sum = 0;
    for (int64_t i = 0; i < count; ++i)
        sum += bytes[i];
    return static_cast<uint8_t>(sum);
}

// Days since 30 December 1899, the time of day as fraction.
double Now()
{
    const QDateTime epoch(QDate(1899, 12, 30), QTime(0, 0));
    const QDateTime now = QDateTime::currentDateTime();
    qint64 ms = epoch.msecsTo(now);
    // 36 hours after the epoch gives 1.5.
    return static_cast<double>(ms) / 86400000.0;
}

} // namespace

// Seeds the filler generator from the two clocks XORed, cut down to the generator's seed type.
TSimpleCrypter::TSimpleCrypter()
    : random_(static_cast<std::mt19937::result_type>(
          std::chrono::steady_clock::now().time_since_epoch().count() ^
          std::chrono::system_clock::now().time_since_epoch().count()))
{
}

TSimpleCrypter::~TSimpleCrypter()
{
    // When this object is the instance, its pointer is cleared, so the owner never frees it a
    // second time.
    if (Owner().Instance == this)
        AccessInstance(2);
}

TSimpleCrypter *TSimpleCrypter::AccessInstance(int32_t request)
{
    switch (request) {
    case 0:
        return Owner().Instance;
    case 1:
        if (!Owner().Instance)
            Owner().Instance = std::make_unique<TSimpleCrypter>().release();
        return Owner().Instance;
    case 2:
        // The caller that asks to forget the instance takes it over.
        Owner().Instance = nullptr;
        return nullptr;
    default:
        throw Exception("Illegal request " + std::to_string(request) + " in AccessInstance");
    }
}

void TSimpleCrypter::ReleaseInstance()
{
    // Cleared before the object goes, so its destructor finds no reference.
    std::unique_ptr<TSimpleCrypter> doomed(std::exchange(Owner().Instance, nullptr));
}

int32_t TSimpleCrypter::WriteBlock(TStream &stream, const void *buffer, int32_t count)
{
    if (count < 0)
        count = 0;
    const auto *bytes = static_cast<const uint8_t *>(buffer);
    int32_t written = static_cast<int32_t>(stream.Write(bytes, count));
    checksum_ = static_cast<uint8_t>(checksum_ + ByteSum(bytes, count));
    if (UseFiller) {
        // Filler values stay within 0 to 2147483646, so the highest byte written is at most 0x7F.
        std::uniform_int_distribution<int32_t> draw(0, 2147483646);
        auto filler = static_cast<uint32_t>(draw(random_));
        uint8_t fill[4];
        for (int i = 0; i < 4; ++i)
            fill[i] = static_cast<uint8_t>(filler >> (8 * i));
        stream.WriteBuffer(fill, 4);
        checksum_ = static_cast<uint8_t>(checksum_ + ByteSum(fill, 4));
    }
    // The checksum byte is the running sum after this block. With a fresh sum, no filler and data
    // bytes 1 and 2, it is 3; a following block holding the byte 5 gets 8.
    uint8_t sum = checksum_;
    stream.WriteBuffer(&sum, 1);
    return written;
}

int32_t TSimpleCrypter::ReadBlock(TStream &stream, void *buffer, int32_t count)
{
    if (count < 0)
        count = 0;
    auto *bytes = static_cast<uint8_t *>(buffer);
    int32_t delivered = static_cast<int32_t>(stream.Read(bytes, count));
    checksum_ = static_cast<uint8_t>(checksum_ + ByteSum(bytes, count));
    if (UseFiller) {
        uint8_t fill[4] = {0, 0, 0, 0};
        // Filler is read only to keep the sum and the stream position in step with the writer.
        stream.Read(fill, 4);
        checksum_ = static_cast<uint8_t>(checksum_ + ByteSum(fill, 4));
    }
    // A stream that ends before the checksum byte has nothing to verify.
    uint8_t stored = 0;
    if (stream.Read(&stored, 1) != 1 || stored != checksum_)
        throw Exception("Exception:Checksum error");
    return delivered;
}

void TSimpleCrypter::ReadStamp(TStream &stream)
{
    // A stamp always starts from a fresh sum, matching WriteStamp.
    checksum_ = 0;
    double stamp = 0;
    ReadBlock(stream, &stamp, sizeof stamp);
}

void TSimpleCrypter::WriteStamp(TStream &stream)
{
    checksum_ = 0;
    double stamp = Now();
    WriteBlock(stream, &stamp, sizeof stamp);
}
