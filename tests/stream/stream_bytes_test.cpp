/*
 * Tests the memory and file streams: reading, writing and seeking in a memory buffer, copying
 * between streams, opening files in each mode, and the exceptions raised when a file cannot be
 * opened or created. Every test builds its own streams. The file tests work inside a
 * QTemporaryDir, which removes its folder when it goes out of scope.
 */
#include "framework/stream/Stream.h"
#include "stream_bytes.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

TEST(MemoryStream, ReadWriteSeek)
{
    TMemoryStream s;
    const uint8_t a[] = {1, 2, 3, 4};
    s.WriteBuffer(a, 4);
    EXPECT_EQ(s.Size(), 4);
    // Seeking 2 back from the end of 4 bytes lands at 2, so a read of 4 returns only the last 2
    // bytes (3, 4), and the next read returns 0.
    EXPECT_EQ(s.Seek(-2, TSeekOrigin::soEnd), 2);
    uint8_t b[4] = {};
    EXPECT_EQ(s.Read(b, 4), 2);
    EXPECT_EQ(b[0], 3);
    EXPECT_EQ(s.Read(b, 4), 0);
    // ReadBuffer throws when fewer bytes remain than were asked for, where Read just returns a
    // short count. From position 4, a seek of -5 would reach -1 and is refused.
    EXPECT_THROW(s.ReadBuffer(b, 1), EReadError);
    EXPECT_THROW(s.Seek(-5, TSeekOrigin::soCurrent), EStreamError);
    // Writing past the end fills the gap with zeros.
    s.SetPosition(6);
    s.WriteBuffer(a, 1);
    EXPECT_EQ(s.Bytes(), (Bytes{1, 2, 3, 4, 0, 0, 1}));
    // Truncating to 2 bytes also pulls the position, which was 7 after the write, back to the new
    // end.
    s.SetSize(2);
    EXPECT_EQ(s.Position(), 2);
    EXPECT_THROW(s.ReadBuffer(b, -1), EReadError);
}

TEST(MemoryStream, CopyFrom)
{
    TMemoryStream src(Bytes{1, 2, 3, 4, 5});
    TMemoryStream dst;
    src.SetPosition(3);
    // A count of 0 copies the whole source from its start, whatever its position. A positive count
    // copies from the current position, so 2 bytes from position 1 append 2, 3.
    EXPECT_EQ(dst.CopyFrom(src, 0), 5); // whole source
    src.SetPosition(1);
    EXPECT_EQ(dst.CopyFrom(src, 2), 2);
    EXPECT_EQ(dst.Bytes(), (Bytes{1, 2, 3, 4, 5, 2, 3}));
    src.SetPosition(4);
    // From position 4 only one byte remains, so a copy of 2 throws.
    EXPECT_THROW(dst.CopyFrom(src, 2), EReadError);
}

TEST(FileStream, CreateOpenAppend)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString name = dir.filePath("data.tsl");
    {
        TFileStream f(name, TFileStream::fmCreate);
        const uint8_t a[] = {1, 2, 3};
        f.WriteBuffer(a, 3);
    }
    {
        // Opening for writing keeps the content.
        TFileStream f(name, TFileStream::fmOpenReadWrite | TFileStream::fmShareDenyWrite);
        EXPECT_EQ(f.Size(), 3);
        f.Seek(0, TSeekOrigin::soEnd);
        const uint8_t b[] = {4};
        f.WriteBuffer(b, 1);
    }
    {
        // fmOpenWrite keeps the content too: the 3 bytes written first plus the appended 4.
        TFileStream f(name, TFileStream::fmOpenWrite);
        EXPECT_EQ(f.Size(), 4);
    }
    TMemoryStream m;
    m.LoadFromFile(name);
    EXPECT_EQ(m.Bytes(), (Bytes{1, 2, 3, 4}));
    m.SaveToFile(dir.filePath("copy"));
    EXPECT_EQ(QFile(dir.filePath("copy")).size(), 4);
    TFileStream f(name, TFileStream::fmOpenRead);
    uint8_t c[8];
    EXPECT_EQ(f.Read(c, 8), 4);
    // Writing to a file opened read-only returns 0 instead of throwing.
    EXPECT_EQ(f.Write(c, 1), 0); // read-only
}

TEST(FileStream, FailuresNameTheFile)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath("missing.tsl");
    // Both open modes fail on a missing file with EFOpenError, and the message contains the file
    // name.
    for (uint16_t mode : {TFileStream::fmOpenRead, TFileStream::fmOpenReadWrite}) {
        try {
            TFileStream f(missing, mode);
            ADD_FAILURE();
        } catch (const EFOpenError &e) {
            EXPECT_NE(e.Message().find("missing.tsl"), std::string::npos);
        }
    }
    // The failed read-write open did not create the file.
    EXPECT_FALSE(QFile::exists(missing));
    EXPECT_THROW(TFileStream(dir.filePath("no/such/folder"), TFileStream::fmCreate), EFCreateError);
    TMemoryStream m;
    EXPECT_THROW(m.LoadFromFile(missing), EFOpenError);
}

} // namespace
