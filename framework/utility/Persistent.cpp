/*
 * Implements the class-name lookup and the double dispatch of copying. Assign hands the work to
 * the source's AssignTo, and the base AssignTo raises the conversion error naming both classes.
 */
#include "framework/utility/Persistent.h"

#include <cstdlib>
#include <cxxabi.h>
#include <memory>
#include <typeinfo>

std::string TObject::ClassName() const
{
    const char *mangled = typeid(*this).name();
    int status = 0;
    // __cxa_demangle allocates with malloc, so std::free releases it; on failure the raw typeid
    // name is returned instead.
    std::unique_ptr<char, void (*)(void *)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    if (status != 0 || !demangled)
        return mangled;
    return demangled.get();
}

void TPersistent::Assign(const TPersistent &source)
{
    if (&source == this)
        return;
    source.AssignTo(*this);
}

void TPersistent::AssignTo(TPersistent &dest) const
{
    AssignError(dest);
}

void TPersistent::AssignError(const TPersistent &dest) const
{
    throw EConvertError("Cannot assign a " + ClassName() + " to a " + dest.ClassName());
}
