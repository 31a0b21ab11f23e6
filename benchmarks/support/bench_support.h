#pragma once

// What the benchmarks share: their clock, the value record as the collector
// writes it, and the plain read their baselines are made of.

#include <QByteArray>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace bench {

// The CPU time of the calling thread.
inline double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A value record as the collector appends it: type 220, Size 18, Index, X
// and Y, little-endian, 26 bytes.
inline void PutValueRecord(std::vector<uint8_t> &bytes, uint16_t index, double x, double y)
{
    const auto put = [&bytes](uint64_t value, int count) {
        for (int i = 0; i < count; ++i)
            bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    uint64_t bits = 0;
    put(220, 4);
    put(18, 4);
    put(index, 2);
    std::memcpy(&bits, &x, 8);
    put(bits, 8);
    std::memcpy(&bits, &y, 8);
    put(bits, 8);
}

// read() of the whole file into `buffer`, used again from call to call: it
// grows only for a file larger than any before, so that a call made once
// beforehand leaves the timed ones nothing but the reading. False when the
// file cannot be opened.
inline bool ReadInto(const QByteArray &path, std::vector<uint8_t> &buffer)
{
    const int fd = open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    // One byte more: the read that finds the end needs room to ask.
    if (fstat(fd, &st) == 0 && static_cast<size_t>(st.st_size) + 1 > buffer.size())
        buffer.resize(static_cast<size_t>(st.st_size) + 1);
    while (read(fd, buffer.data(), buffer.size()) > 0) {
    }
    close(fd);
    return true;
}

} // namespace bench
