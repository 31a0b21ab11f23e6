#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TXYPoint;

// What a point's hint needs of the serie that shows it. The serie objects
// implement it; a point asked with any other object (or none) falls back
// to its own texts.
class IPointSerie
{
public:
    virtual ~IPointSerie() = default;
    virtual std::string GetCaption() const = 0;
    // 0 date-time, 1 number, 2 index, 3 elapsed time.
    virtual uint8_t GetXKind() const = 0;
    // The point's X as the serie shows it (X mode and offsets applied).
    virtual double GetDisplayX(const TXYPoint &point) const = 0;
};

// A serie of value pairs.
class IYYPointSerie : public virtual IPointSerie
{
public:
    // The captions of its data set's sub data sets, in order.
    virtual std::vector<std::string> SubDataSetCaptions() const = 0;
};

// A serie of means with their spread.
class IStdSEMPointSerie : public virtual IPointSerie
{
public:
    // Whether its hints show the standard error and the standard deviation.
    virtual bool IsSEMShown() const = 0;
    virtual bool IsSDShown() const = 0;
};
