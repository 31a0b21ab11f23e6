/*
 * Parses INI text into ordered sections of ordered keys and answers lookups, keeping duplicates
 * but reading only the first match. Load reads the whole file and hands the bytes to Parse; a
 * missing or unreadable file gives an unloaded, empty result. IsPatientRegistered searches the
 * values "1" to "3" of "Registered" for a folder.
 */
#include "collector/model/QwdIni.h"

#include "framework/utility/CodePage.h"

#include <QFile>

const char *const RegisteredSection = "Registered";

namespace {

bool IsSpace(char c)
{
    // Carriage returns and line feeds are not listed because lines are already split at them.
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

std::string Trim(const std::string &s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && IsSpace(s[b]))
        ++b;
    while (e > b && IsSpace(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// ASCII letters only: the names the data product uses are plain.
bool SameText(const std::string &a, const std::string &b)
{
    // Only ASCII letters fold, so "registered" matches "Registered" while bytes from 0x80 up must
    // match exactly.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

TIniFile TIniFile::Load(const std::string &fileName)
{
    QFile file(Cp1252ToQString(fileName));
    // Loaded() stays false here, which tells a missing file from an empty one.
    if (!file.open(QIODevice::ReadOnly))
        return TIniFile();
    const QByteArray bytes = file.readAll();
    // A read error partway through also gives the empty result, never a partial parse.
    if (file.error() != QFileDevice::NoError)
        return TIniFile();
    return Parse(bytes.toStdString());
}

TIniFile TIniFile::Parse(const std::string &content)
{
    TIniFile ini;
    // Any parsed text, even empty, counts as loaded.
    ini.loaded_ = true;
    std::size_t pos = 0;
    // A UTF-8 byte order mark is skipped so that it is not part of the first line.
    if (content.compare(0, 3, "\xEF\xBB\xBF") == 0)
        pos = 3;
    TSection *current = nullptr;
    while (pos < content.size()) {
        std::size_t end = content.find_first_of("\r\n", pos);
        if (end == std::string::npos)
            end = content.size();
        const std::string line = Trim(content.substr(pos, end - pos));
        pos = end;
        if (pos < content.size() && content[pos] == '\r')
            ++pos;
        // "\r\n" is consumed as one line end; a lone "\r" or "\n" also ends a line.
        if (pos < content.size() && content[pos] == '\n')
            ++pos;

        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            const std::size_t close = line.find(']');
            // Without "]", the rest of the line is the name: "[Registered" names "Registered".
            // Text after "]" is ignored.
            const std::string name =
                Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            // Duplicate sections are all kept in order; ReadString reads only the first.
            ini.sections_.push_back({name, {}});
            current = &ini.sections_.back();
            continue;
        }
        // Keys before any section header are ignored.
        if (!current)
            continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string value = Trim(line.substr(eq + 1));
        // Quotes go only in a matching pair: "'abc'" gives abc, but a value opened with a double
        // quote and closed with a single quote is kept whole.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        // The split is at the first "=", so a value may itself hold "=".
        current->Keys.push_back({Trim(line.substr(0, eq)), std::move(value)});
    }
    return ini;
}

std::string TIniFile::ReadString(const std::string &section, const std::string &key,
                                 const std::string &defaultValue) const
{
    for (const TSection &s : sections_) {
        if (!SameText(s.Name, section))
            continue;
        for (const TKey &k : s.Keys)
            if (SameText(k.Name, key))
                return k.Value;
        // A later section of the same name is never searched.
        return defaultValue;
    }
    return defaultValue;
}

bool IsPatientRegistered(const TIniFile &ini, const std::string &folder)
{
    if (folder.empty())
        return false; // an empty text occurs nowhere
    for (const char *key : {"1", "2", "3"}) {
        const std::string value = ini.ReadString(RegisteredSection, key, "");
        // A plain substring search: the folder counts as registered wherever its text occurs
        // inside one of the three values.
        if (value.find(folder) != std::string::npos)
            return true;
    }
    return false;
}
