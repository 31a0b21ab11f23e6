#pragma once

#include "framework/utility/Exception.h"

#include <string>

// Root of every framework object that is owned through a base pointer: the
// object lists, the prototype registry and the stream parser hold objects
// of unrelated classes and ask them for their class and interfaces.
class TObject
{
public:
    virtual ~TObject() = default;
    // The class's own name, as the assignment error quotes it.
    std::string ClassName() const;
};

// A conversion that failed ("Cannot assign a ... to a ...", format errors).
class EConvertError : public Exception
{
public:
    using Exception::Exception;
};

// An object asked for a class it does not belong to.
class EInvalidCast : public Exception
{
public:
    EInvalidCast() : Exception("Invalid class typecast") {}
};

// Copyable by Assign/AssignTo: Dest.Assign(Source) asks Source to copy
// itself into Dest; a pair that knows nothing of each other is an error.
class TPersistent : public TObject
{
public:
    // Copying an object onto itself changes nothing.
    virtual void Assign(const TPersistent &source);
    virtual void AssignTo(TPersistent &dest) const;

protected:
    // Raises the conversion error for copying this object into dest.
    [[noreturn]] void AssignError(const TPersistent &dest) const;
};
