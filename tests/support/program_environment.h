#pragma once

// The environment under which the test and benchmark runs start the real
// programs: a private registry, home and runtime folder under one root,
// offscreen, and no session bus unless the caller gives one.

#include <QProcessEnvironment>
#include <QString>

inline QProcessEnvironment PrivateProgramEnvironment(const QString &root)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QUORVITANE_REGISTRY_DIR", root + "/registry");
    env.insert("HOME", root + "/home");
    env.insert("XDG_RUNTIME_DIR", root + "/run");
    env.insert("XDG_CONFIG_HOME", root + "/home/.config");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    return env;
}
