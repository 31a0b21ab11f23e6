/*
 * Builds by hand the bytes the save format is expected to hold, and gives each test a temporary
 * folder for its files. Every number is written little-endian: four bytes for an int, two for a
 * word, and the eight bytes of a double's bit pattern. A record is a 32-bit type, a 32-bit size,
 * then its payload. Strings carry one extra 32-bit word before their bytes, and foldings wrap
 * other records with the content's size. Definition, MonitorIdentity, FileInfo and PlainFile are
 * built from Str, IntRec and Fold, so their byte counts add up from those.
 */
#pragma once

// Building expected record bytes and handling the files of one test.

#include "framework/save/SaveITNew.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace save_test {

using Bytes = std::vector<uint8_t>;

// The byte order does not depend on the host: -1 gives FF FF FF FF, and 0x01020304 gives 04 03 02
// 01.
inline void Int(Bytes &b, int32_t v)
{
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

inline void Word(Bytes &b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

inline void Dbl(Bytes &b, double v)
{
    // memcpy takes the double's bit pattern without breaking aliasing rules, and the low byte is
    // written first, as in Int.
    uint64_t u = 0;
    std::memcpy(&u, &v, 8);
    for (int i = 0; i < 8; ++i)
        b.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

inline void Append(Bytes &b, const Bytes &more)
{
    b.insert(b.end(), more.begin(), more.end());
}

// The size counts the extra word of 1 plus the characters, and no terminator is written. So Str(t,
// "ID") has size 6 and is 14 bytes long.
inline Bytes Str(int32_t type, const std::string &s)
{
    Bytes b;
    Int(b, type);
    Int(b, static_cast<int32_t>(s.size()) + 4);
    Int(b, 1);
    b.insert(b.end(), s.begin(), s.end());
    return b;
}

// Always 12 bytes: type, size 4, value.
inline Bytes IntRec(int32_t type, int32_t v)
{
    Bytes b;
    Int(b, type);
    Int(b, 4);
    Int(b, v);
    return b;
}

// A group or folding without checksum around content.
inline Bytes Fold(int32_t type, const Bytes &content)
{
    // The size excludes the 8 bytes of type and size. An 18-byte payload therefore gives a 26-byte
    // record.
    Bytes b;
    Int(b, type);
    Int(b, static_cast<int32_t>(content.size()));
    Append(b, content);
    return b;
}

inline Bytes Header()
{
    return Str(9, "Orvelund Save File Header 2.0");
}

// Value (220) or delimiter (85) record as the component writes it.
inline Bytes ValueRec(int32_t type, uint16_t index, double x, double y)
{
    // The payload is 2 + 8 + 8 = 18 bytes, so every value or delimiter record is 26 bytes once
    // folded.
    Bytes payload;
    Word(payload, index);
    Dbl(payload, x);
    Dbl(payload, y);
    return Fold(type, payload);
}

inline Bytes Definition(int32_t index, const std::string &name, const std::string &place,
                        const std::string &extra, const std::string &unit, const std::string &id)
{
    Bytes c = IntRec(211, index);
    Append(c, Str(212, name));
    Append(c, Str(213, place));
    Append(c, Str(214, extra));
    Append(c, Str(215, unit));
    Append(c, Str(216, id));
    return Fold(210, c);
}

inline Bytes MonitorIdentity(const std::string &name, const std::string &label,
                             const std::string &id, const std::string &patient)
{
    Bytes c = Str(201, name);
    Append(c, Str(202, label));
    Append(c, Str(203, id));
    Append(c, Str(204, patient));
    return Fold(200, c);
}

inline Bytes Reserve(int32_t size)
{
    // Reserve(72) is 80 bytes: type, size, then 72 zero bytes.
    Bytes b;
    Int(b, 205);
    Int(b, size);
    b.resize(b.size() + static_cast<size_t>(size), 0);
    return b;
}

// A whole unchecksummed 2.0 file: header folding around content, then
// records after it.
inline Bytes PlainFile(const Bytes &headerContent, const Bytes &after = {})
{
    Bytes content = Header();
    Append(content, headerContent);
    Bytes file = Fold(1, content);
    Append(file, after);
    return file;
}

inline Bytes FileInfo(int32_t kind)
{
    Bytes c = IntRec(2, kind);
    Append(c, IntRec(30, 0));
    return Fold(3, c);
}

inline int32_t IntAt(const Bytes &b, size_t at)
{
    // Reads the four bytes from at as little-endian, the inverse of Int. It is unchecked, so at +
    // 3 must lie inside b.
    uint32_t u = 0;
    for (int i = 3; i >= 0; --i)
        u = u << 8 | b[at + static_cast<size_t>(i)];
    return static_cast<int32_t>(u);
}

inline Bytes ReadFile(const QString &name)
{
    // Any failure to open returns an empty buffer, so a missing file and an empty one read alike.
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray data = file.readAll();
    return Bytes(data.begin(), data.end());
}

inline void WriteFile(const QString &name, const Bytes &bytes)
{
    QFile file(name);
    // A failed ASSERT here ends only this helper, not the calling test.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(
        file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<qint64>(bytes.size())),
        static_cast<qint64>(bytes.size()));
}

// A folder of its own for each test.
class SaveFileTest : public ::testing::Test
{
protected:
    // The QTemporaryDir is made with the fixture and removed with it, so each test starts in an
    // empty folder.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString Path(const QString &name) const { return dir_.path() + "/" + name; }

    // A component on a new monitor data file of (Quorvitane, "", "ID",
    // "NAME").
    void OpenNew(TSaveItNew &save, const QString &name = "Quorvitane.tsl")
    {
        // The name is set inside the test's folder before opening, so no test touches another's
        // file.
        save.FileName = Path(name);
        save.OpenMonitorFile("Quorvitane", "", "ID", "NAME", false);
    }

    QTemporaryDir dir_;
};

} // namespace save_test
