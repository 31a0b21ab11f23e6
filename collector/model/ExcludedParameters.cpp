#include "collector/model/ExcludedParameters.h"

#include "collector/support/Swallow.h"

#include <charconv>

namespace {

std::string Upper(std::string s)
{
    for (char &c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// A decimal integer of 32 bits, blanks allowed in front; anything else
// raises, which ends the loading.
int DecimalInteger(const std::string &text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    if (i < text.size() && text[i] == '+')
        ++i;
    int value = 0;
    const char *end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data() + i, end, value);
    if (ec != std::errc() || ptr != end || i == text.size())
        throw ERegistryException("'" + text + "' is not a valid integer value");
    return value;
}

bool StartsWith(const std::string &s, const char *prefix)
{
    return s.rfind(prefix, 0) == 0;
}

} // namespace

int FilterFunctionIndex(const std::string &value)
{
    const std::string upper = Upper(value);
    if (upper == "AVERAGE")
        return 0;
    if (upper.find("MOMENT") != std::string::npos)
        return 2;
    return 1;
}

void LoadExcludedParameters(const TSettings &settings, TParamConnectionList &excluded,
                            TParameters &parameters, int &filterFunction, bool &automatic)
{
    // A failure ends the loading where it happens.
    SwallowErrors([&] {
        TRegistry registry;
        if (!settings.OpenKey(registry, true))
            return;
        for (int i = 0;; ++i) {
            const std::string name = Setting::Param(std::to_string(i));
            if (!registry.ValueExists(name))
                break;
            std::string text;
            int code = 0;
            if (registry.GetDataType(name) == rdInteger) {
                code = registry.ReadInteger(name);
                text = std::to_string(code);
            } else {
                text = registry.ReadString(name);
                code = DecimalInteger(text);
            }
            const std::string longName = registry.ReadString(Setting::Name(text));
            auto entry = std::make_unique<TParamAndIndexConnection>(code, longName, longName);
            parameters.SetParameterSelected(*entry, false);
            excluded.push_back(std::move(entry));
        }
        filterFunction = FilterFunctionIndex(registry.ReadString(Setting::FilterFunction.Name));
        automatic = registry.ValueExists(Setting::Automatic.Name)
                        ? registry.ReadBool(Setting::Automatic.Name)
                        : Setting::Automatic.Default;
    });
}

void SaveExcludedParameters(const TSettings &settings, const TParamConnectionList &excluded,
                            bool automatic)
{
    SwallowErrors([&] {
        TRegistry registry;
        if (!settings.OpenKey(registry, true))
            return;
        for (const std::string &name : registry.GetValueNames())
            if (StartsWith(name, Setting::Param.Prefix) || StartsWith(name, Setting::Name.Prefix))
                registry.DeleteValue(name);
        for (std::size_t i = 0; i < excluded.size(); ++i) {
            const std::string code = std::to_string(excluded[i]->Code);
            registry.WriteString(Setting::Param(std::to_string(i)), code);
            registry.WriteString(Setting::Name(code), excluded[i]->LongName);
        }
        registry.WriteBool(Setting::Automatic.Name, automatic);
    });
}
