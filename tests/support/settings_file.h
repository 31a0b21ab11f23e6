#pragma once

// The collector's settings as a user sets them, written as the registry's
// file of HKEY_CURRENT_USER for a program run in a folder of its own
// ($QUORVITANE_REGISTRY_DIR): the values of the settings table under the
// settings key, and the data product's folder. Values keep the order they
// were set in; setting one again replaces it.

#include "collector/support/Settings.h"
#include "framework/utility/CodePage.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdio>
#include <string>
#include <vector>

class TSettingsFile
{
public:
    // A collector that collects from a central station on this computer,
    // starts collecting by itself and makes the folders of new patients.
    static TSettingsFile LocalCentralStation()
    {
        TSettingsFile file;
        file.Set(Setting::DataSourceIsCentralStation, true)
            .Set(Setting::IsAddress, true)
            .Set(Setting::IPString, "127.0.0.1")
            .Set(Setting::AutoStart, true)
            .Set(Setting::AutoCreate, true);
        return file;
    }

    TSettingsFile &Set(const TBoolSetting &setting, bool value)
    {
        return Put(setting.Name, Dword(value ? 1 : 0));
    }
    TSettingsFile &Set(const TIntegerSetting &setting, int value)
    {
        return Put(setting.Name, Dword(value));
    }
    TSettingsFile &Set(const TTextSetting &setting, const QString &value)
    {
        return Put(setting.Name, Quoted(value));
    }
    // "QWDData" of the data product's File Paths key: its data folder.
    TSettingsFile &DataProductFolder(const QString &folder)
    {
        dataProduct_ = folder;
        return *this;
    }

    // The file's bytes, in the export format's own line ends.
    QByteArray Text() const
    {
        QByteArray text = "Windows Registry Editor Version 5.00\r\n\r\n";
        text += Section(SettingsKey);
        for (const TLine &line : lines_)
            text += Quoted(QString::fromLatin1(line.Name)) + "=" + line.Data + "\r\n";
        if (!dataProduct_.isNull()) {
            text += "\r\n" + Section(DataProductFilePathsKey);
            text += "\"QWDData\"=" + Quoted(dataProduct_) + "\r\n";
        }
        return text;
    }

    // `folder`/HKEY_CURRENT_USER.reg; false when it cannot be written.
    bool WriteTo(const QString &folder) const
    {
        QFile file(folder + "/HKEY_CURRENT_USER.reg");
        const QByteArray text = Text();
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               file.write(text) == text.size() && file.flush();
    }

private:
    struct TLine
    {
        const char *Name;
        QByteArray Data;
    };

    TSettingsFile &Put(const char *name, const QByteArray &data)
    {
        for (TLine &line : lines_)
            if (SameRegistryName(line.Name, name)) {
                line.Data = data;
                return *this;
            }
        lines_.push_back({name, data});
        return *this;
    }
    static QByteArray Dword(int value)
    {
        char digits[16];
        std::snprintf(digits, sizeof digits, "dword:%08x", static_cast<unsigned>(value));
        return digits;
    }
    // As the registry writes a text: its 8-bit bytes, each as the Latin-1
    // character of its value, with escapes for "\", '"' and control bytes.
    static QByteArray Quoted(const QString &text)
    {
        QString quoted = "\"";
        for (const char c : QStringToCp1252(text)) {
            const auto b = static_cast<unsigned char>(c);
            if (b == '\\' || b == '"') {
                quoted += QChar('\\');
                quoted += QChar(b);
            } else if (b == '\r')
                quoted += "\\r";
            else if (b == '\n')
                quoted += "\\n";
            else if (b < 0x20 || (b >= 0x7F && b < 0xA0))
                quoted += QString::asprintf("\\x%02x", b);
            else
                quoted += QChar(b);
        }
        return (quoted + "\"").toUtf8();
    }
    // A key below HKEY_CURRENT_USER; the key names begin with "\".
    static QByteArray Section(const char *key)
    {
        return QByteArray("[HKEY_CURRENT_USER") + key + "]\r\n";
    }

    std::vector<TLine> lines_;
    QString dataProduct_;
};
