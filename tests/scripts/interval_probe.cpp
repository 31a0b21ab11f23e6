// What Quorvitane Collect takes from its settings at its start, for the
// run script's test to hold the script's own reading against: the root
// chosen, the interval read as the first showing reads it and the
// central-station timeout made of it, printed as
// "<interval>\t<timeout>\t<settings file>". The settings come from
// $QUORVITANE_REGISTRY_DIR.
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
    const QByteArray file = QFile::encodeName(TRegistry::RootFileName(settings.RootKey));
    std::printf("%d\t%d\t%s\n", interval, CentralStationTimeoutFor(interval), file.constData());
    return 0;
}
