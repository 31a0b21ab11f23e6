/*
 * Keeps a copy of the old value, if any, and at scope end restores it or removes the variable
 * again.
 */
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

// Sets (or, with nullptr, removes) an environment variable for one scope.
class TScopedEnv
{
public:
    TScopedEnv(const char *name, const char *value) : name_(name)
    {
        if (const char *old = std::getenv(name))
            saved_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~TScopedEnv()
    {
        if (saved_)
            setenv(name_, saved_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Kept as given, so the name must outlive this object.
    const char *name_;
    std::optional<std::string> saved_;
};
