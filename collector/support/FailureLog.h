#pragma once

// What cannot be stored is logged when the failure starts and again only
// when it returns after a success, so a full disk does not fill the log
// with one line per value.

#include <functional>
#include <set>
#include <string>

class TFailureLog
{
public:
    // Logs message unless key is failing already.
    void Failed(const std::string &key, const std::string &message)
    {
        if (failing_.insert(key).second && Log)
            Log(message);
    }
    void Succeeded(const std::string &key) { failing_.erase(key); }
    // Every key that begins with `prefix` (one thing's causes) succeeded.
    void SucceededAll(const std::string &prefix)
    {
        auto it = failing_.lower_bound(prefix);
        while (it != failing_.end() && it->compare(0, prefix.size(), prefix) == 0)
            it = failing_.erase(it);
    }
    // Something is failing: a success has a key to clear.
    bool Any() const { return !failing_.empty(); }

    std::function<void(const std::string &message)> Log;

private:
    std::set<std::string> failing_;
};
