// Writes the reader's seed corpus: files of every version and header form,
// with and without checksums, from the writer (the old layouts by hand).

#include "fuzz/reader_handler.h"

#include "framework/stream/LumiWriter.h"
#include "framework/stream/Stream.h"

#include <QDir>
#include <QString>
#include <cstdio>
#include <functional>
#include <string>

namespace {

using Bytes = std::vector<uint8_t>;

// Exercises each reader operation the handler dispatches on: int, bool, double, string, buffer,
// raw block and string header. The object folding wraps a group, and that group holds a further
// folding.
void Content(TLumiWriter &w)
{
    using namespace fuzz;
    w.WriteInt(kInt, 8);
    w.WriteBool(kBool, true);
    w.BeginFolding(kObject);
    w.WriteDouble(kDouble, 2.5);
    w.WriteString(kString, "Quorvitane \xe9");
    w.BeginGroup(kGroup);
    const uint8_t b[] = {1, 2, 3};
    w.WriteBuffer(kBuffer, b, 3);
    // 999 is none of the handler's named types, so Handle maps it by 999 % 12 = 3 to the kBool
    // case; this exercises the modulo fallback.
    w.WriteInt(999, 5);
    w.BeginFolding(kFolding);
    w.WriteString(kString, "");
    w.EndFolding();
    w.EndGroup();
    w.EndFolding();
    // The kRaw record goes through BeginGroup/EndGroup and holds the Int32 and the Double. The
    // handler's kRaw case reads them back with ReadData, 4 bytes and then 8.
    w.BeginGroup(kRaw);
    int32_t i = 3;
    double d = 44.0;
    w.WriteData(&i, 4);
    w.WriteData(&d, 8);
    w.EndGroup();
    // Written as an int, but the handler reads a kStringHeader record with ReadStringHeader, not
    // ReadInt.
    w.WriteInt(kStringHeader, 12);
}

// Builds one complete file in memory. Checksum, version and subversion go to the writer before the
// stream is set and the header written; `content` then writes the records, and EndHeader follows
// them.
Bytes File(bool checksum, int version, int subVersion,
           const std::function<void(TLumiWriter &)> &content)
{
    TMemoryStream out;
    TLumiWriter w;
    w.SetUseChecksum(checksum);
    w.SetVersion(version);
    w.SetSubVersion(subVersion);
    w.SetStream(&out);
    w.WriteHeader();
    content(w);
    w.EndHeader();
    return out.Bytes();
}

// Appends a 32-bit word in little-endian order whatever the host's order: 0x01020304 gives the
// bytes 04 03 02 01.
void Put(Bytes &b, int32_t v)
{
    for (int k = 0; k < 4; ++k)
        b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * k)));
}

// A monitor-like file: plain header, then appended raw value records, the
// last of which may be torn.
Bytes Monitor(int values)
{
    // The header content ends with a kAllowTorn record, so the handler calls AllowTornTail before
    // the appended raw records are read.
    Bytes b = File(false, 2, 0, [](TLumiWriter &w) {
        w.BeginFolding(fuzz::kFolding);
        w.WriteString(fuzz::kString, "Quorvitane");
        w.EndFolding();
        w.WriteInt(fuzz::kInt, 500);
        w.WriteInt(fuzz::kAllowTorn, 0);
    });
    for (int k = 0; k < values; ++k) {
        // Each value record gets a writer of its own that writes no header; its bytes are appended
        // after the finished file.
        TMemoryStream rec;
        TLumiWriter w;
        w.SetStream(&rec);
        w.BeginFolding(fuzz::kRaw);
        double x = 45000.0 + k, y = k * 0.5;
        int32_t index = k % 3;
        w.WriteData(&index, 4);
        w.WriteData(&x, 8);
        w.WriteData(&y, 8);
        w.EndFolding();
        b.insert(b.end(), rec.Bytes().begin(), rec.Bytes().end());
    }
    return b;
}

// Old header layouts: a type 1 string record, then records at top level.
Bytes Old(const std::string &text, bool sizeCountsCharSizeWord, bool secondWord)
{
    Bytes b;
    // Type 1 record. Its size word counts the text, plus 4 more when sizeCountsCharSizeWord counts
    // the word written next: a 10-byte text gives 10 or 14.
    Put(b, 1);
    Put(b, static_cast<int32_t>(text.size() + (sizeCountsCharSizeWord ? 4 : 0)));
    Put(b, 1);
    b.insert(b.end(), text.begin(), text.end());
    // An int record: type, size 4, then, with secondWord, an extra zero word before the value 77.
    Put(b, fuzz::kInt);
    Put(b, 4);
    if (secondWord)
        Put(b, 0);
    Put(b, 77);
    Put(b, fuzz::kString);
    // Size 4 covers the four text bytes; with sizeCountsCharSizeWord it also counts the word 2
    // written next, giving 8.
    Put(b, sizeCountsCharSizeWord ? 8 : 4);
    Put(b, 2);
    b.insert(b.end(), {'a', 0, 'b', 0});
    return b;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);
    // The writer makes the 2.0, 1.5 and 1.2 files, each with and without checksums, plus one with
    // no content. The three Old texts give the hand-made layouts.
    std::vector<std::pair<std::string, Bytes>> seeds = {
        {"checksummed-2.0", File(true, 2, 0, Content)},
        {"plain-2.0", File(false, 2, 0, Content)},
        {"checksummed-1.5", File(true, 1, 5, Content)},
        {"plain-1.2", File(false, 1, 2, Content)},
        {"empty-header", File(true, 2, 0, [](TLumiWriter &) {})},
        {"monitor", Monitor(6)},
        {"old-1.1", Old("Orvelund Save File Header 1.1", false, false)},
        {"old-1.0", Old("Orvelund Save File Header 1.0", false, true)},
        {"old-2.0", Old("Orvelund Save File Header 2.0", true, false)},
    };
    // Cutting 7 bytes off a three-value monitor file tears its last raw record. Each record
    // carries 4 + 8 + 8 = 20 data bytes, so the cut stays inside the last one.
    Bytes torn = Monitor(3);
    torn.resize(torn.size() - 7);
    seeds.push_back({"monitor-torn", torn});
    // Each seed is saved under its name in `folder`, byte for byte.
    for (const auto &[name, bytes] : seeds) {
        TMemoryStream m(bytes);
        m.SaveToFile(folder + "/" + QString::fromStdString(name));
    }
    return 0;
}
