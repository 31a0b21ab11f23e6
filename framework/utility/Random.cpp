/*
 * Keeps the replaceable random source in a function-local static. While it is empty, draws come
 * from a 64-bit Mersenne Twister seeded once from random_device.
 */
#include "framework/utility/Random.h"

#include <random>

namespace {

TRandomSource &Source()
{
    static TRandomSource source;
    return source;
}

double DefaultDraw()
{
    static std::mt19937_64 engine{std::random_device{}()};
    return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

} // namespace

void SetRandomSource(TRandomSource source)
{
    Source() = std::move(source);
}

double RandomDouble()
{
    double value = Source() ? Source()() : DefaultDraw();
    // a replaced source is held to [0, 1) as well
    if (!(value >= 0.0))
        value = 0.0;
    if (value >= 1.0)
        value = 0.0;
    return value;
}

int32_t RandomInt(int32_t range)
{
    if (range < 1)
        return 0;
    const auto value = static_cast<int32_t>(RandomDouble() * range);
    return value < range ? value : range - 1;
}
