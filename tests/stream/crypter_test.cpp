/*
 * Checks TSimpleCrypter on in-memory streams: blocks with and without filler, the running checksum
 * that WriteStamp starts and each block carries on, failure on damaged or short stamps, and the
 * process-wide instance handled through AccessInstance and ReleaseInstance. A reader calls
 * ReadStamp on the same stream before ReadBlock, and its UseFiller setting must match the writer's
 * for a block to read back.
 */
#include "framework/stream/SimpleCrypter.h"
#include "framework/stream/Stream.h"
#include "stream_bytes.h"

#include <gtest/gtest.h>

namespace {

TEST(Crypter, BlockWithoutFillerIsDataAndSum)
{
    TSimpleCrypter c;
    c.UseFiller = false;
    TMemoryStream s;
    const uint8_t data[] = {1, 2, 3};
    // With no stamp written, the sum starts at 0, so 1 + 2 + 3 gives a trailing 6.
    EXPECT_EQ(c.WriteBlock(s, data, 3), 3);
    EXPECT_EQ(s.Bytes(), (Bytes{1, 2, 3, 6}));
}

TEST(Crypter, ChecksumRunsOnAcrossBlocks)
{
    TSimpleCrypter writer;
    writer.UseFiller = false;
    TMemoryStream s;
    writer.WriteStamp(s);
    const uint8_t a[] = {10}, b[] = {20};
    writer.WriteBlock(s, a, 1);
    writer.WriteBlock(s, b, 1);
    // The last four bytes are the two blocks, each a data byte followed by the running sum.
    Bytes tail(s.Bytes().end() - 4, s.Bytes().end());
    // The test takes the stamp's byte 8 as the sum the stamp leaves; it goes up by 10 and then by
    // 20, so the second sum is that byte plus 30, kept to 8 bits by the cast.
    EXPECT_EQ(tail, (Bytes{10, static_cast<uint8_t>(s.Bytes()[8] + 10), 20,
                           static_cast<uint8_t>(s.Bytes()[8] + 30)}));

    TSimpleCrypter reader;
    reader.UseFiller = false;
    s.SetPosition(0);
    reader.ReadStamp(s);
    uint8_t x = 0, y = 0;
    EXPECT_EQ(reader.ReadBlock(s, &x, 1), 1);
    EXPECT_EQ(reader.ReadBlock(s, &y, 1), 1);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
}

TEST(Crypter, FilledBlockReadsBackWithFillerOnly)
{
    const uint8_t data[] = {5, 6, 7, 8};
    int failuresWithoutFiller = 0;
    // Fifty rounds, since a reader without filler passes only when the filler byte matches by
    // chance.
    for (int round = 0; round < 50; ++round) {
        TSimpleCrypter w;
        TMemoryStream s;
        w.WriteStamp(s);
        int64_t stampEnd = s.Position();
        w.WriteBlock(s, data, 4);
        // With filler, a 4-byte block takes 9 bytes after the stamp: the 4 data bytes plus 5 more.
        EXPECT_EQ(s.Size() - stampEnd, 4 + 5);

        TSimpleCrypter r;
        s.SetPosition(0);
        r.ReadStamp(s);
        uint8_t back[4] = {};
        EXPECT_NO_THROW(r.ReadBlock(s, back, 4));
        EXPECT_EQ(Bytes(back, back + 4), Bytes(data, data + 4));

        TSimpleCrypter plain;
        s.SetPosition(0);
        plain.ReadStamp(s); // filler on: fine
        plain.UseFiller = false;
        try {
            plain.ReadBlock(s, back, 4);
        } catch (const Exception &e) {
            EXPECT_EQ(e.Message(), "Exception:Checksum error");
            ++failuresWithoutFiller;
        }
    }
    // Succeeds only when the first filler byte happens to equal the sum.
    EXPECT_GT(failuresWithoutFiller, 40);
}

TEST(Crypter, DamagedOrShortBlockFailsTheChecksum)
{
    TSimpleCrypter w;
    TMemoryStream s;
    w.WriteStamp(s);
    Bytes good = s.Bytes();
    // Flipping the lowest bit of any single stamp byte must make ReadStamp throw.
    for (size_t i = 0; i < good.size(); ++i) {
        Bytes bad = good;
        bad[i] ^= 0x01;
        TMemoryStream in(bad);
        TSimpleCrypter r;
        EXPECT_THROW(r.ReadStamp(in), Exception) << i;
    }
    // Every truncation, from empty up to one byte short, must also throw.
    for (size_t length = 0; length < good.size(); ++length) {
        TMemoryStream in(Bytes(good.begin(), good.begin() + static_cast<long>(length)));
        TSimpleCrypter r;
        EXPECT_THROW(r.ReadStamp(in), Exception) << length;
    }
}

TEST(Crypter, ProcessWideInstance)
{
    TSimpleCrypter::ReleaseInstance();
    // Request 0 only looks up the instance and gives null when there is none.
    EXPECT_EQ(TSimpleCrypter::AccessInstance(0), nullptr);
    TSimpleCrypter *first = TSimpleCrypter::AccessInstance(1);
    ASSERT_NE(first, nullptr);
    // Request 1 creates the instance only once; later requests 1 and 0 return the same object.
    EXPECT_EQ(TSimpleCrypter::AccessInstance(1), first);
    EXPECT_EQ(TSimpleCrypter::AccessInstance(0), first);
    TSimpleCrypter::ReleaseInstance();
    EXPECT_EQ(TSimpleCrypter::AccessInstance(0), nullptr);
    TSimpleCrypter::ReleaseInstance(); // nothing to free

    // Forgetting hands the object to the caller; destroying the instance
    // directly clears the reference first.
    std::unique_ptr<TSimpleCrypter> taken(TSimpleCrypter::AccessInstance(1));
    EXPECT_EQ(TSimpleCrypter::AccessInstance(2), nullptr);
    EXPECT_EQ(TSimpleCrypter::AccessInstance(0), nullptr);
    taken.reset();
    std::unique_ptr<TSimpleCrypter> owned(TSimpleCrypter::AccessInstance(1));
    owned.reset(); // the destructor forgets the reference
    EXPECT_EQ(TSimpleCrypter::AccessInstance(0), nullptr);

    try {
        // Any other request code throws, with the code in the message.
        TSimpleCrypter::AccessInstance(3);
        ADD_FAILURE();
    } catch (const Exception &e) {
        EXPECT_EQ(e.Message(), "Illegal request 3 in AccessInstance");
    }
    // Left for the program's end to free.
    TSimpleCrypter::AccessInstance(1);
}

} // namespace
