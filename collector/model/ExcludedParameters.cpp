/*
 * Moves the excluded parameters between the settings and memory: loading makes an entry from each
 * stored code and long name, deselects that code in the table and appends the entry, and saving
 * writes each entry's code and long name back.
 */
#include "collector/model/ExcludedParameters.h"

void LoadExcludedParameters(const TSettings &settings, TParamConnectionList &excluded,
                            TParameters &parameters, int &filterFunction, bool &automatic)
{
    std::vector<TExcludedSetting> entries;
    settings.ReadExcludedParameters(entries, filterFunction, automatic);
    for (const TExcludedSetting &entry : entries) {
        // The stored long name becomes both Name and LongName, so IsParameterExcluded matches it
        // against received labels.
        auto item =
            std::make_unique<TParamAndIndexConnection>(entry.Code, entry.LongName, entry.LongName);
        parameters.SetParameterSelected(*item, false);
        excluded.push_back(std::move(item));
    }
}

void SaveExcludedParameters(const TSettings &settings, const TParamConnectionList &excluded,
                            bool automatic)
{
    std::vector<TExcludedSetting> entries;
    for (const auto &item : excluded)
        entries.push_back({item->Code, item->LongName});
    settings.WriteExcludedParameters(entries, automatic);
}
