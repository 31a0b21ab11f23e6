#pragma once

#include <cstdint>
#include <random>

class TStream;

// Stores blocks of bytes unchanged, followed by optional random filler and
// a one-byte additive checksum, and refuses a block whose checksum does not
// match ("Exception:Checksum error").
class TSimpleCrypter
{
public:
    TSimpleCrypter();
    virtual ~TSimpleCrypter();
    TSimpleCrypter(const TSimpleCrypter &) = delete;
    TSimpleCrypter &operator=(const TSimpleCrypter &) = delete;

    // The current date-time as a checked block, from a fresh checksum.
    virtual void ReadStamp(TStream &stream);
    virtual void WriteStamp(TStream &stream);
    // Return the data bytes the stream delivered / took. The checksum runs
    // on from block to block until a stamp operation resets it.
    virtual int32_t ReadBlock(TStream &stream, void *buffer, int32_t count);
    virtual int32_t WriteBlock(TStream &stream, const void *buffer, int32_t count);

    bool UseFiller = true;

    // 0: the process-wide instance (nullptr when none); 1: it, created when
    // missing; 2: forgets it without freeing and returns nullptr, handing
    // ownership to the caller. Anything else raises.
    static TSimpleCrypter *AccessInstance(int32_t request);
    // Frees the process-wide instance; also done at program end.
    static void ReleaseInstance();

private:
    uint8_t checksum_ = 0;
    std::mt19937 random_;
};
