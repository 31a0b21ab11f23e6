#pragma once

#include <QObject>
#include <string>

// Holds the settings of an external monitor link; it has no behaviour of its
// own and the collector only carries it.
class TExtMonReadReg : public QObject
{
public:
    explicit TExtMonReadReg(QObject *owner = nullptr) : QObject(owner) {}

    std::string SearchKey = "\\SOFTWARE\\Orvelund\\Lumiscan\\External Collect\\1.0\\";
    std::string MonitorName;
    bool SearchResult = false;

    const std::string &SaveFileName() const { return saveFileName_; }
    const std::string &RegistryPath() const { return registryPath_; }
    const std::string &Executable() const { return executable_; }

    std::string About() const { return "Version 1.0, 20020409"; }
    // A stored value is ignored.
    void SetAbout(const std::string &) {}

private:
    std::string saveFileName_;
    std::string registryPath_;
    std::string executable_;
};
