// What Quorvitane Collect takes from its settings at its start, for the
// run script's test to hold the script's own reading against: the root
// chosen, the interval read as the first showing reads it and the
// central-station timeout made of it, printed as
// "<interval>\t<timeout>\t<settings file>\t<form>", the form being how the
// file read: "empty", "utf-16" (both read as no values at all),
// "no-values" (read line by line, the settings key holding no value) or
// "lines".
// The settings come from $QUORVITANE_REGISTRY_DIR.
#include "collector/engine/CollectionClock.h"
#include "collector/support/Settings.h"

#include <QFile>
#include <cstdio>

namespace {

class TQuietLog : public ICollectLog
{
public:
    void WriteToLog(const std::string &) override {}
};

} // namespace

int main()
{
    TSettings settings(HKEY_LOCAL_MACHINE);
    settings.ChooseRootKey();
    int timerInterval = Setting::TimerInterval.Default;
    TQuietLog log;
    const int interval = settings.ReadIntervalSettings(timerInterval, log);
    const QString fileName = TRegistry::RootFileName(settings.RootKey);
    TRegistry registry;
    registry.SetRootKey(settings.RootKey);
    const bool values = registry.OpenKeyReadOnly(SettingsKey) && !registry.GetValueNames().empty();
    const char *form = values ? "lines" : "no-values";
    for (const TRegistryFileFault &fault : TRegistry::TakeFileFaults())
        if (fault.FileName == fileName && fault.Kind == TRegistryFileFault::Empty)
            form = "empty";
        else if (fault.FileName == fileName && fault.Kind == TRegistryFileFault::Utf16)
            form = "utf-16";
    const QByteArray file = QFile::encodeName(fileName);
    std::printf("%d\t%d\t%s\t%s\n", interval, CentralStationTimeoutFor(interval), file.constData(),
                form);
    return 0;
}
