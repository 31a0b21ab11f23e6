#pragma once

#include <string>
#include <vector>

// A read-only INI file, read as the data product reads its own: section and
// key names compare without regard to case, the first section of a name and
// the first of duplicate keys in it count, values may be of any length and
// hold any byte but line ends, there are no escapes, and a value enclosed in
// a pair of single or double quotes loses them. Lines whose first non-blank
// is ";" are comments.
//
// Written here on purpose: Debian's inih is built with a 200-byte line limit,
// and QSettings' INI format splits values at commas and decodes escapes; the
// data product's registration lists may be long and hold any text.
class TIniFile
{
public:
    TIniFile() = default;
    // A file that is missing or cannot be read gives an empty INI file.
    static TIniFile Load(const std::string &fileName);
    static TIniFile Parse(const std::string &content);

    bool Loaded() const { return loaded_; }
    std::string ReadString(const std::string &section, const std::string &key,
                           const std::string &defaultValue) const;

private:
    struct TKey
    {
        std::string Name;
        std::string Value;
    };
    struct TSection
    {
        std::string Name;
        std::vector<TKey> Keys;
    };
    std::vector<TSection> sections_;
    bool loaded_ = false;
};

// The data product's registration list: section "Registered", values "1" to
// "3". A patient is registered when its folder occurs in one of them.
extern const char *const RegisteredSection;
bool IsPatientRegistered(const TIniFile &ini, const std::string &folder);
