#pragma once

#include "framework/utility/Persistent.h"

#include <QObject>
#include <memory>
#include <string>
#include <vector>

// Keeps the categories and visualizers of an application. Those that refer
// to a pool (the save-file component) watch its destroyed signal, so the
// pool knows nothing of them.
class TCategoryPool : public QObject
{
public:
    explicit TCategoryPool(QObject *owner = nullptr);
    ~TCategoryPool() override;
    TCategoryPool(const TCategoryPool &) = delete;
    TCategoryPool &operator=(const TCategoryPool &) = delete;

    // What the applications keep here; each list owns its items.
    std::vector<std::unique_ptr<TObject>> List1;
    std::vector<std::unique_ptr<TObject>> List2;
    std::vector<std::unique_ptr<TObject>> List3;
    // Starts with one default visualizer.
    std::vector<std::unique_ptr<TObject>> Visualizers;

    // The component's about text; it carries none.
    std::string About() const { return {}; }
};
