// Fuzz target of the registry files: any bytes as a root's file must read
// without a crash, and a write must keep every line of them; a file read as
// UTF-16 is never written at all.
#include "platform/Registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

const QString &Folder()
{
    static const QString folder = [] {
        // Memory-backed where there is one: each write flushes to disk.
        const QString base = QDir("/dev/shm").exists() ? "/dev/shm" : QDir::tempPath();
        const QString path = base + "/quorvitane-registry-fuzz-" +
                             QString::number(QCoreApplication::applicationPid());
        QDir().mkpath(path);
        setenv("QUORVITANE_REGISTRY_DIR", QFile::encodeName(path).constData(), 1);
        return path;
    }();
    return folder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Folder();
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    const QString fileName = TRegistry::RootFileName(HKEY_CURRENT_USER);
    QFile::remove(fileName);
    {
        QFile file(fileName);
        if (!file.open(QIODevice::WriteOnly))
            std::abort();
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }

    TRegistry registry;
    registry.KeyExists("\\Software\\Orvelund\\Test");
    bool utf16 = false;
    for (const TRegistryFileFault &fault : TRegistry::TakeFileFaults())
        utf16 = utf16 || fault.Kind == TRegistryFileFault::Utf16;
    if (utf16) {
        if (registry.OpenKey("\\Software\\Orvelund\\Test", true)) {
            try {
                registry.WriteString("Fuzz", "x");
                std::abort(); // a write was taken
            } catch (const ERegistryException &) {
            }
        }
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly) || file.readAll().toStdString() != bytes)
            std::abort(); // the file was written
        return 0;
    }
    if (!registry.OpenKey("\\Software\\Orvelund\\Test", true))
        std::abort();
    for (const std::string &name : registry.GetValueNames()) {
        try {
            registry.GetDataType(name);
            registry.ReadString(name);
            registry.ReadInteger(name);
        } catch (const ERegistryException &) {
        }
    }
    registry.WriteString("Fuzz", std::string("\x01\"\\\n\xFF", 5));
    if (registry.ReadString("Fuzz") != std::string("\x01\"\\\n\xFF", 5))
        std::abort();

    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    const auto before = Lines(bytes);
    const auto after = Lines(file.readAll().toStdString());
    std::size_t i = 0;
    for (const auto &line : after)
        if (i < before.size() && line == before[i])
            ++i;
    if (i != before.size())
        std::abort(); // a line of the old file was lost
    return 0;
}
