#include "framework/utility/KVLConst.h"

#include "framework/utility/CodePage.h"

#include <QCoreApplication>
#include <QFileInfo>

std::string KVLRegistryRoot;
std::string KVLApplicationRegistryPath;

void SetUpKVLConst(const std::string &applicationTitle)
{
    KVLRegistryRoot = "\\SOFTWARE\\Orvelund\\";
    KVLApplicationRegistryPath = KVLRegistryRoot + applicationTitle;
}

void ClearKVLConst()
{
    KVLRegistryRoot.clear();
    KVLApplicationRegistryPath.clear();
}

std::string DefaultApplicationTitle()
{
    // Once an application object exists and was given a name, that name is
    // its title; before, the program file names it.
    if (QCoreApplication::instance() != nullptr) {
        const QString name = QCoreApplication::applicationName();
        if (!name.isEmpty())
            return QStringToCp1252(name);
    }
    const QFileInfo program(QStringLiteral("/proc/self/exe"));
    const QString path = program.symLinkTarget();
    if (path.isEmpty())
        return std::string();
    return QStringToCp1252(QFileInfo(path).completeBaseName());
}

namespace {

// Set before main(), cleared at exit. Defined after the two texts, so they are constructed first.
struct KVLConstLifetime
{
    KVLConstLifetime() { SetUpKVLConst(DefaultApplicationTitle()); }
    ~KVLConstLifetime() { ClearKVLConst(); }
};

const KVLConstLifetime kvlConstLifetime;

} // namespace
