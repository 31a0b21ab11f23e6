/*
 * Emulates a registry with one text file per root in the export format. Each root's file is parsed
 * into a Document of sections and entries, changed in memory and written back whole. Lines keep
 * the bytes they were read with, so only lines a change sets or adds are rebuilt. A process-wide
 * cache keyed by file name holds each root's document and a stat stamp, and the file is read again
 * when the stamp changes. TRegistry reads through Look and writes through Write. Between
 * BeginUpdate and EndUpdate its edits go to a private copy and are replayed, under the file lock,
 * on the file's latest contents at commit.
 */
#include "platform/Registry.h"

#include "platform/Cp1252.h"
#include "platform/FileReplace.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The line Serialize puts first in a document whose first line is not a header line.
constexpr char FileHeader[] = "Windows Registry Editor Version 5.00";
// A file larger than this is not a settings file; it is left alone.
constexpr qint64 MaxFileSize = 16 * 1024 * 1024;

// --- 8-bit texts <-> UTF-8 -------------------------------------------------

// Characters up to U+00FF are the bytes of their value; above it, an
// administrator who types one of the code page's characters into the file
// gets its byte.
char ByteOfCodePoint(char32_t cp)
{
    // A character above U+00FF that the code page table holds gets its byte 80..9F. Any other
    // becomes "?", so such text does not survive a round trip.
    if (cp <= 0xFF)
        return static_cast<char>(cp);
    if (const unsigned char byte = Cp1252HighByte(cp))
        return static_cast<char>(byte);
    return '?';
}

// Strict UTF-8 to 8-bit; nothing when the bytes are not UTF-8.
std::optional<std::string> DecodeUtf8(const std::string &bytes)
{
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto b0 = static_cast<unsigned char>(bytes[i]);
        if (b0 < 0x80) {
            out += static_cast<char>(b0);
            ++i;
            continue;
        }
        int length;
        char32_t cp;
        // The lead byte gives the length: 110xxxxx two bytes, 1110xxxx three, 11110xxx four. A
        // continuation byte 10xxxxxx, or F8..FF, as a lead fails.
        if ((b0 & 0xE0) == 0xC0) {
            length = 2;
            cp = b0 & 0x1F;
        } else if ((b0 & 0xF0) == 0xE0) {
            length = 3;
            cp = b0 & 0x0F;
        } else if ((b0 & 0xF8) == 0xF0) {
            length = 4;
            cp = b0 & 0x07;
        } else {
            return std::nullopt;
        }
        // A sequence cut short by the end of the text fails instead of reading past it.
        if (bytes.size() - i < static_cast<std::size_t>(length))
            return std::nullopt;
        for (int k = 1; k < length; ++k) {
            const auto b = static_cast<unsigned char>(bytes[i + k]);
            if ((b & 0xC0) != 0x80)
                return std::nullopt;
            cp = (cp << 6) | (b & 0x3F);
        }
        // Overlong forms fail against the smallest value of their length: C0 80 decodes to 0,
        // below 0x80, so it is refused. Surrogates and values past U+10FFFF fail too.
        static constexpr char32_t Smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < Smallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return std::nullopt;
        out += ByteOfCodePoint(cp);
        i += length;
    }
    return out;
}

// Each byte as the Latin-1 character of its value.
std::string EncodeUtf8(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
        } else {
            // Bytes 80..FF take two UTF-8 bytes: E9 becomes C3 A9, that is C0|3 and 80|29.
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

// --- names ------------------------------------------------------------------

// Case folding of the 8-bit code page, as the registry compares names.
unsigned char Fold(unsigned char c)
{
    // Folds to the upper form. ASCII a..z and E0..FE (but not F7) lose 0x20, as "e" 0x65 gives "E"
    // 0x45; four more bytes map by the switch. Names are equal when their folds match byte for
    // byte.
    if (c >= 'a' && c <= 'z')
        return c - 0x20;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return c - 0x20;
    switch (c) {
    case 0x9A:
        return 0x8A;
    case 0x9C:
        return 0x8C;
    case 0x9E:
        return 0x8E;
    case 0xFF:
        return 0x9F;
    default:
        return c;
    }
}

bool SameName(const std::string &a, const std::string &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Fold(static_cast<unsigned char>(a[i])) != Fold(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool IsBelow(const std::string &path, const std::string &ancestor)
{
    if (ancestor.empty())
        return true;
    // The ancestor must be followed by a backslash at its own length, so "A\BC" is below "A" but
    // "AB" is not. An empty ancestor is the root, above every path.
    return path.size() > ancestor.size() && path[ancestor.size()] == '\\' &&
           SameName(path.substr(0, ancestor.size()), ancestor);
}

// Key path without empty elements; false when an element holds a control
// byte, which a section line cannot carry.
bool NormalizeKey(const std::string &key, std::string &path)
{
    path.clear();
    std::size_t start = 0;
    // start may reach key.size() so that the last piece is looked at. Empty pieces from leading,
    // trailing or doubled backslashes are dropped: "\A\\B\" gives "A\B".
    while (start <= key.size()) {
        auto end = key.find('\\', start);
        if (end == std::string::npos)
            end = key.size();
        if (end > start) {
            const std::string element = key.substr(start, end - start);
            for (char c : element) {
                const auto b = static_cast<unsigned char>(c);
                if (b < 0x20 || b == 0x7F)
                    return false;
            }
            if (!path.empty())
                path += '\\';
            path += element;
        }
        start = end + 1;
    }
    return true;
}

// --- the file's lines -------------------------------------------------------

struct Entry
{
    // A Raw entry is written back exactly as read. A Value entry also holds what was read from its
    // line; its Type stays rdUnknown for data of any kind other than a text or a dword.
    enum TKind { Raw, Value } Kind = Raw;
    std::string Line; // as in the file, without its line end
    std::string Name;
    TRegDataType Type = rdUnknown;
    std::string Text;
    std::uint32_t Number = 0;
};

// One section line and the entries under it up to the next. doc[0] holds the lines before any
// section, and Serialize writes no header line for it.
struct Section
{
    bool IsKey = false; // a key of this root (not another root, not a deletion)
    std::string Path;   // below the root
    std::string Header; // the section line; empty for the lines before the first section
    std::vector<Entry> Entries;
};

using Document = std::vector<Section>;

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Escapes so that ParseQuoted reads the text back. Backslash and quote get a backslash, CR and LF
// become \r and \n, and other control bytes and 7F..9F become \x and two hex digits. A0..FF stay
// as they are.
void AppendQuoted(std::string &out, const std::string &text)
{
    static constexpr char Hex[] = "0123456789abcdef";
    out += '"';
    for (char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (b < 0x20 || (b >= 0x7F && b < 0xA0)) {
            out += "\\x";
            out += Hex[b >> 4];
            out += Hex[b & 0x0F];
        } else {
            out += c;
        }
    }
    out += '"';
}

// Reads a quoted text starting at `pos` and leaves `pos` just after the closing quote. False for a
// missing opening quote, an unknown escape, a bad \x or no closing quote; \0 puts a NUL byte into
// the text.
bool ParseQuoted(const std::string &line, std::size_t &pos, std::string &out)
{
    out.clear();
    if (pos >= line.size() || line[pos] != '"')
        return false;
    ++pos;
    while (pos < line.size()) {
        const char c = line[pos++];
        if (c == '"')
            return true;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (pos >= line.size())
            return false;
        const char e = line[pos++];
        switch (e) {
        case '\\':
        case '"':
            out += e;
            break;
        case 'r':
            out += '\r';
            break;
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case '0':
            out += '\0';
            break;
        case 'x': {
            if (pos + 2 > line.size())
                return false;
            const int high = HexDigit(line[pos]);
            const int low = HexDigit(line[pos + 1]);
            if (high < 0 || low < 0)
                return false;
            out += static_cast<char>(high * 16 + low);
            pos += 2;
            break;
        }
        default:
            return false;
        }
    }
    return false;
}

// Builds the line in 8-bit and encodes it whole to UTF-8, the form ParseValueLine decodes. An
// empty name is written as "@"; a value that is not a string is written as a dword of eight hex
// digits, 255 giving dword:000000ff.
std::string ValueLine(const std::string &name, TRegDataType type, const std::string &text,
                      std::uint32_t number)
{
    std::string line;
    if (name.empty())
        line = "@";
    else
        AppendQuoted(line, name);
    line += '=';
    if (type == rdString) {
        AppendQuoted(line, text);
    } else {
        char digits[16];
        std::snprintf(digits, sizeof digits, "dword:%08x", static_cast<unsigned>(number));
        line += digits;
    }
    return EncodeUtf8(line);
}

// Strips CR, spaces and tabs at the end and spaces and tabs at the start, so lines ending in CRLF
// parse like lines ending in LF.
std::string Trimmed(const std::string &bytes)
{
    std::size_t end = bytes.size();
    while (end > 0 && (bytes[end - 1] == '\r' || bytes[end - 1] == ' ' || bytes[end - 1] == '\t'))
        --end;
    std::size_t start = 0;
    while (start < end && (bytes[start] == ' ' || bytes[start] == '\t'))
        ++start;
    return bytes.substr(start, end - start);
}

// Data of a kind this layer keeps but does not read: hex:..., hex(N):...
bool IsOtherKind(const std::string &data)
{
    // Accepts "hex:", or "hex(" with one or more hex digits followed by "):", in any case.
    // "hex(2):00" passes; "hex():" and "hex(2)" fail.
    if (data.size() < 4 || !SameName(data.substr(0, 3), "hex"))
        return false;
    if (data[3] == ':')
        return true;
    if (data[3] != '(')
        return false;
    std::size_t i = 4;
    while (i < data.size() && HexDigit(data[i]) >= 0)
        ++i;
    return i > 4 && i + 1 < data.size() && data[i] == ')' && data[i + 1] == ':';
}

// A value line, or false when the line is not one. `readable`: whether its
// data is written as the format writes data (a whole text, a dword, a kind
// kept unread), else it reads as a value of another kind.
bool ParseValueLine(const std::string &bytes, Entry &entry, bool *readable = nullptr)
{
    // Decoded from UTF-8 first, so a line that is not valid UTF-8 is no value line and stays raw.
    const auto decoded = DecodeUtf8(Trimmed(bytes));
    if (!decoded || decoded->empty())
        return false;
    const std::string &line = *decoded;
    std::size_t pos = 0;
    std::string name;
    if (line[0] == '@') {
        pos = 1;
    } else if (!ParseQuoted(line, pos, name)) {
        return false;
    }
    if (pos >= line.size() || line[pos] != '=')
        return false;
    ++pos;

    entry.Kind = Entry::Value;
    entry.Name = name;
    entry.Type = rdUnknown;
    // A quoted data part that does not parse, or has text after it, is still a value, of unknown
    // type. Its line is kept as is and counts as unreadable.
    if (pos < line.size() && line[pos] == '"') {
        std::string text;
        if (ParseQuoted(line, pos, text) && pos == line.size()) {
            entry.Type = rdString;
            entry.Text = text;
        }
        if (readable)
            *readable = entry.Type == rdString;
        return true;
    }
    const std::string data = line.substr(pos);
    // Takes 1 to 8 hex digits (a size of 7 to 14), so the number never overflows 32 bits;
    // "dword:1" gives 1. More digits, or a bad one, leave the type unknown.
    if (data.size() > 6 && data.size() <= 14 && SameName(data.substr(0, 6), "dword:")) {
        std::uint32_t number = 0;
        bool digits = true;
        for (std::size_t i = 6; i < data.size(); ++i) {
            const int d = HexDigit(data[i]);
            if (d < 0) {
                digits = false;
                break;
            }
            number = number * 16 + static_cast<std::uint32_t>(d);
        }
        if (digits) {
            entry.Type = rdInteger;
            entry.Number = number;
        }
    }
    // Anything else (hex:, hex(2):, ...) is a value of a kind we do not read.
    if (readable)
        *readable = entry.Type == rdInteger || IsOtherKind(data);
    return true;
}

// A section line: its path below `rootName`, or not a key of this root.
bool ParseSectionLine(const std::string &bytes, const std::string &rootName, Section &section)
{
    const std::string trimmed = Trimmed(bytes);
    if (trimmed.size() < 2 || trimmed.front() != '[' || trimmed.back() != ']')
        return false;
    // Any bracketed line starts a section and keeps its raw text as Header, even one of another
    // root or one that is not UTF-8. Only lines of rootName whose path NormalizeKey accepts become
    // keys.
    section.Header = bytes;
    section.IsKey = false;
    const auto inner = DecodeUtf8(trimmed.substr(1, trimmed.size() - 2));
    if (!inner)
        return true;
    const auto slash = inner->find('\\');
    // substr(0, npos) takes the whole text, so "[ROOT]" names the root itself with an empty path.
    const std::string root = inner->substr(0, slash);
    std::string path;
    if (!SameName(root, rootName) ||
        !NormalizeKey(slash == std::string::npos ? std::string() : inner->substr(slash + 1), path))
        return true;
    section.IsKey = true;
    section.Path = path;
    return true;
}

bool EndsWithContinuation(const std::string &bytes)
{
    const std::string trimmed = Trimmed(bytes);
    return !trimmed.empty() && trimmed.back() == '\\';
}

bool IsHeaderLine(std::string line)
{
    // A UTF-8 byte order mark before the header is allowed, and "REGEDIT4" also counts as a
    // header.
    if (line.rfind("\xEF\xBB\xBF", 0) == 0)
        line.erase(0, 3);
    line = Trimmed(line);
    return line == FileHeader || line == "REGEDIT4";
}

// What a parse met that the format does not say, for the reader's notice.
struct Reading
{
    bool Empty = true;   // no line but blank ones
    bool Header = false; // the first line is the export header
    int FirstUnreadable = 0;
};

Document Parse(const std::string &bytes, const std::string &rootName, Reading &reading)
{
    // doc[0] collects the lines before the first section line.
    Document doc(1);
    std::size_t start = 0;
    bool continuing = false;
    int number = 0;
    // Keeps only the number of the first unreadable line, counting from 1.
    const auto unreadable = [&] {
        if (reading.FirstUnreadable == 0)
            reading.FirstUnreadable = number;
    };
    while (start < bytes.size()) {
        // Lines split at LF only, and a final LF does not make an empty last line. A text that
        // ends in LF therefore comes back unchanged from Serialize, which adds LF after each line.
        auto end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        start = end + 1;
        ++number;
        const std::string trimmed = Trimmed(line);
        if (!trimmed.empty())
            reading.Empty = false;
        if (number == 1)
            reading.Header = IsHeaderLine(line);

        Section &current = doc.back();
        // A line after one ending in a backslash is joined to the previous entry's Line, so a
        // multi-line value stays one entry and is rewritten or removed whole.
        if (continuing) {
            // The next line of a multi-line value (hex data).
            current.Entries.back().Line += '\n';
            current.Entries.back().Line += line;
            continuing = EndsWithContinuation(line);
            continue;
        }
        Section section;
        if (ParseSectionLine(line, rootName, section)) {
            // Another root's key, or one the file cannot name: its values
            // are not read.
            if (!section.IsKey)
                unreadable();
            doc.push_back(std::move(section));
            continue;
        }
        Entry entry;
        entry.Line = line;
        bool readable = true;
        // Value lines count only inside a section. Before the first one, only blank lines, ";"
        // comments and the header are readable.
        if (doc.size() > 1 && ParseValueLine(line, entry, &readable)) {
            // Only an unknown-kind value line, such as hex data, ending in a backslash takes the
            // following lines.
            continuing = entry.Type == rdUnknown && EndsWithContinuation(line);
        } else {
            entry.Kind = Entry::Raw;
            readable = trimmed.empty() || trimmed.front() == ';' ||
                       (doc.size() == 1 && IsHeaderLine(line));
        }
        if (!readable)
            unreadable();
        current.Entries.push_back(std::move(entry));
    }
    return doc;
}

// A BOM of UTF-16, or text whose every other byte is NUL.
bool LooksUtf16(const std::string &bytes)
{
    if (bytes.size() >= 2 &&
        ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF')))
        return true;
    // A byte order mark FF FE or FE FF decides at once. Otherwise at most the first 1024 bytes,
    // rounded down to an even count, are scanned, counting NULs at even and at odd places.
    const std::size_t length = std::min<std::size_t>(bytes.size(), 1024) & ~std::size_t(1);
    if (length < 4)
        return false;
    std::size_t zeros[2] = {0, 0};
    for (std::size_t i = 0; i < length; ++i)
        if (bytes[i] == '\0')
            ++zeros[i % 2];
    // Example: "A", NUL, "B", NUL gives length 4, half 2 and zeros {0, 2}. Side 1 has 2*10 >= 2*9
    // while side 0 has 0 <= 2, so the text looks like UTF-16.
    const std::size_t half = length / 2;
    // Nearly all NUL on one side, nearly none on the other.
    for (int side = 0; side < 2; ++side)
        if (zeros[side] * 10 >= half * 9 && zeros[1 - side] * 10 <= half)
            return true;
    return false;
}

std::optional<TRegistryFileFault> FaultOf(const QString &fileName, const std::string &bytes,
                                          const Reading &reading)
{
    TRegistryFileFault fault;
    fault.FileName = fileName;
    fault.Line = reading.FirstUnreadable;
    // Only one kind is reported, the first that holds in this order: empty, UTF-16, no header,
    // unreadable line. Line is set whatever the kind.
    if (reading.Empty)
        fault.Kind = TRegistryFileFault::Empty;
    else if (LooksUtf16(bytes))
        fault.Kind = TRegistryFileFault::Utf16;
    else if (!reading.Header)
        fault.Kind = TRegistryFileFault::NoHeader;
    else if (reading.FirstUnreadable > 0)
        fault.Kind = TRegistryFileFault::UnreadableLine;
    else
        return std::nullopt;
    return fault;
}

std::string Serialize(const Document &doc)
{
    std::string out;
    const auto &preamble = doc.front().Entries;
    // A document whose first line is no header line gets one put in front, followed by a blank
    // line.
    if (preamble.empty() || !IsHeaderLine(preamble.front().Line)) {
        out += FileHeader;
        out += "\n\n";
    }
    for (std::size_t i = 0; i < doc.size(); ++i) {
        if (i > 0) {
            // Each section after doc[0] writes its header line as it was read or built.
            out += doc[i].Header;
            out += '\n';
        }
        for (const Entry &entry : doc[i].Entries) {
            out += entry.Line;
            out += '\n';
        }
    }
    return out;
}

// A key exists when a section names it or any key below it, since an import makes the parents too:
// "[ROOT\A\B]" makes "A" exist. The root path always exists.
bool KeyExistsIn(const Document &doc, const std::string &path)
{
    if (path.empty())
        return true;
    for (const Section &section : doc)
        if (section.IsKey && (SameName(section.Path, path) || IsBelow(section.Path, path)))
            return true;
    return false;
}

// The value as the registry would hold it after an import: the last line wins.
const Entry *FindValue(const Document &doc, const std::string &path, const std::string &name)
{
    // Scans every section of the path, so a key listed twice yields the last line of that name in
    // file order.
    const Entry *found = nullptr;
    for (const Section &section : doc) {
        if (!section.IsKey || !SameName(section.Path, path))
            continue;
        for (const Entry &entry : section.Entries)
            if (entry.Kind == Entry::Value && SameName(entry.Name, name))
                found = &entry;
    }
    return found;
}

Entry *FindValue(Document &doc, const std::string &path, const std::string &name)
{
    // Returns the const search's pointer as writable; `doc` itself is not const here.
    return const_cast<Entry *>(FindValue(static_cast<const Document &>(doc), path, name));
}

bool IsBlank(const Entry &entry)
{
    return entry.Kind == Entry::Raw && Trimmed(entry.Line).empty();
}

Section &AddSection(Document &doc, const std::string &rootName, const std::string &path)
{
    // A blank line goes before the new section unless the last entry already is one. The returned
    // reference points into `doc` and holds only until `doc` grows.
    auto &last = doc.back().Entries;
    if (last.empty() || !IsBlank(last.back())) {
        Entry blank;
        doc.back().Entries.push_back(blank);
    }
    Section section;
    section.IsKey = true;
    section.Path = path;
    section.Header = EncodeUtf8("[" + rootName + (path.empty() ? "" : "\\" + path) + "]");
    doc.push_back(std::move(section));
    return doc.back();
}

bool EnsureKey(Document &doc, const std::string &rootName, const std::string &path)
{
    // False when the key already exists and nothing changed; the result tells Modify whether there
    // is anything to write.
    if (KeyExistsIn(doc, path))
        return false;
    AddSection(doc, rootName, path);
    return true;
}

bool SetValue(Document &doc, const std::string &rootName, const std::string &path,
              const std::string &name, TRegDataType type, const std::string &text,
              std::uint32_t number)
{
    // The value FindValue picks is rewritten in place. The same type and data count as no change,
    // so false is returned and nothing is written.
    if (Entry *entry = FindValue(doc, path, name)) {
        if (entry->Type == type &&
            (type == rdString ? entry->Text == text : entry->Number == number))
            return false;
        entry->Type = type;
        entry->Text = type == rdString ? text : std::string();
        entry->Number = type == rdInteger ? number : 0;
        entry->Line = ValueLine(entry->Name, type, entry->Text, entry->Number);
        return true;
    }
    Section *target = nullptr;
    // A new value goes into the last section of the path, where FindValue would also take it from.
    for (Section &section : doc)
        if (section.IsKey && SameName(section.Path, path))
            target = &section;
    if (!target)
        target = &AddSection(doc, rootName, path);
    Entry entry;
    entry.Kind = Entry::Value;
    entry.Name = name;
    entry.Type = type;
    entry.Text = type == rdString ? text : std::string();
    entry.Number = type == rdInteger ? number : 0;
    entry.Line = ValueLine(name, type, entry.Text, entry.Number);
    auto &entries = target->Entries;
    // After the section's last value, else before its trailing blank lines.
    auto at = entries.end();
    while (at != entries.begin() && (at - 1)->Kind != Entry::Value)
        --at;
    // In a section with no values, the new line goes before the trailing blank lines, so the blank
    // line separating sections stays last.
    if (at == entries.begin()) {
        at = entries.end();
        while (at != entries.begin() && IsBlank(*(at - 1)))
            --at;
    }
    entries.insert(at, std::move(entry));
    return true;
}

bool RemoveValue(Document &doc, const std::string &path, const std::string &name)
{
    // Removes every line of that name in every section of the path, so no earlier duplicate comes
    // back as the value.
    bool removed = false;
    for (Section &section : doc) {
        if (!section.IsKey || !SameName(section.Path, path))
            continue;
        auto &entries = section.Entries;
        for (auto it = entries.begin(); it != entries.end();) {
            if (it->Kind == Entry::Value && SameName(it->Name, name)) {
                it = entries.erase(it);
                removed = true;
            } else {
                ++it;
            }
        }
    }
    return removed;
}

// --- the files on disk ------------------------------------------------------

struct Stamp
{
    // Device, inode, size and both times together: a file replaced by rename shows a new inode,
    // and one written in place shows new times, so either counts as a change.
    bool Exists = false;
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    timespec Modified{};
    timespec Changed{};

    bool operator==(const Stamp &o) const
    {
        return Exists == o.Exists && Device == o.Device && Inode == o.Inode && Size == o.Size &&
               Modified.tv_sec == o.Modified.tv_sec && Modified.tv_nsec == o.Modified.tv_nsec &&
               Changed.tv_sec == o.Changed.tv_sec && Changed.tv_nsec == o.Changed.tv_nsec;
    }
};

struct RootState
{
    bool Loaded = false;
    // False when the file cannot be stated or read, is no regular file, or is too large. Writes
    // are then refused, and every access reads it again.
    bool Readable = true;
    // Read as UTF-16 from disk: written, its 8-bit lines would end up among
    // the UTF-16 ones and the file would read as neither. Kept apart from
    // Readable, which makes every access read the file again.
    bool Utf16 = false;
    Stamp FileStamp;
    Document Doc;
    std::string Bytes; // the file's bytes Doc was read from or written as
};

// Guards states, pendingFaults and the set of cleaned files. Every read of a root goes through
// Current while holding it.
std::mutex stateMutex;
std::map<QString, RootState> states;
// Found when a file was read from disk, until TakeFileFaults: one a file.
std::vector<TRegistryFileFault> pendingFaults;

// Fills `stamp`; false when the file's state cannot be known.
bool StatFile(const QString &fileName, Stamp &stamp)
{
    // A missing file, or a missing folder on the way, is a known state meaning no file. Any other
    // stat failure, or a name that is not a regular file, is unknown.
    stamp = Stamp();
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(fileName).constData(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR;
    stamp.Exists = true;
    stamp.Device = info.st_dev;
    stamp.Inode = info.st_ino;
    stamp.Size = info.st_size;
    stamp.Modified = info.st_mtim;
    stamp.Changed = info.st_ctim;
    return S_ISREG(info.st_mode);
}

Document EmptyDocument()
{
    // The header line and a blank line: what a missing file reads as, so a first write creates the
    // file with its header.
    Document doc(1);
    Entry header;
    header.Line = FileHeader;
    doc.front().Entries.push_back(header);
    doc.front().Entries.push_back(Entry());
    return doc;
}

// The root's document as it is on disk now (the caller holds stateMutex).
RootState &Current(HKEY root)
{
    const QString fileName = TRegistry::RootFileName(root);
    RootState &state = states[fileName];
    Stamp stamp;
    const bool known = StatFile(fileName, stamp);
    // The cache is used only when the stamp matches and the last read succeeded. Otherwise the
    // file is read again, so each access sees another process's latest write.
    if (state.Loaded && known && stamp == state.FileStamp && state.Readable)
        return state;

    state.Loaded = true;
    state.FileStamp = stamp;
    state.Readable = known;
    state.Utf16 = false;
    // Reset first, so each early return leaves an empty document for a file that is missing, too
    // large or unreadable.
    state.Doc = EmptyDocument();
    state.Bytes.clear();
    if (!known || !stamp.Exists)
        return state;
    QFile file(fileName);
    if (stamp.Size > MaxFileSize || !file.open(QIODevice::ReadOnly)) {
        state.Readable = false;
        return state;
    }
    // Reading one byte past the limit catches a file that grew beyond it after the stat.
    const QByteArray bytes = file.read(MaxFileSize + 1);
    if (bytes.size() > MaxFileSize || file.error() != QFileDevice::NoError) {
        state.Readable = false;
        return state;
    }
    state.Bytes = bytes.toStdString();
    Reading reading;
    state.Doc = Parse(state.Bytes, TRegistry::RootName(root), reading);
    if (auto fault = FaultOf(fileName, state.Bytes, reading)) {
        state.Utf16 = fault->Kind == TRegistryFileFault::Utf16;
        // At most one pending fault per file: a file read again before TakeFileFaults is not
        // reported twice.
        const bool pending =
            std::any_of(pendingFaults.begin(), pendingFaults.end(),
                        [&](const TRegistryFileFault &f) { return f.FileName == fileName; });
        if (!pending)
            pendingFaults.push_back(std::move(*fault));
    }
    return state;
}

// An exclusive flock on a separate lock file, created with mode 0600 when missing and held for the
// object's lifetime. A wait interrupted by a signal is retried. Held() is false when the file
// cannot be opened or locked; closing the descriptor releases the lock.
class FileLock
{
public:
    explicit FileLock(const QString &fileName)
    {
        fd_ = ::open(QFile::encodeName(fileName).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0)
            return;
        int rc;
        do {
            rc = ::flock(fd_, LOCK_EX);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~FileLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;
    bool Held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Every writer makes its temporary while it holds the file's lock and
// renames or removes it before letting go, so one found under the lock was
// left by a writer that was killed. Looked for once per file in a run (the
// caller holds the lock and stateMutex): a folder scan at every write would
// cost every message.
void RemoveLeftTemporaries(const QString &fileName)
{
    // Once per file name in the process; `cleaned` is only touched while stateMutex is held.
    static std::set<QString> cleaned;
    if (!cleaned.insert(fileName).second)
        return;
    const QFileInfo info(fileName);
    ::RemoveLeftTemporaries(info.absolutePath(),
                            [&](const QString &target) { return target == info.fileName(); });
}

bool UsesSharedFolder()
{
    // Set and not empty; RootFileName then puts both roots' files in that folder.
    const char *dir = std::getenv("QUORVITANE_REGISTRY_DIR");
    return dir && *dir;
}

// Applies `change` to the root's latest document and writes it when it
// changed anything. False when the root cannot be written.
template <class Change> bool Modify(HKEY root, Change change)
{
    // stateMutex is held for the whole change, so the process's own threads write one at a time;
    // the file lock below orders writes between processes.
    std::lock_guard guard(stateMutex);
    // Refused before the lock: a refused default unit is tried again at
    // its label's every value, and no lock file is made beside the file.
    if (Current(root).Utf16)
        return false;
    const QString fileName = TRegistry::RootFileName(root);
    const QString folder = QFileInfo(fileName).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        if (!QDir().mkpath(folder))
            return false;
        // User settings hold patient names: keep them to the user.
        if (root == HKEY_CURRENT_USER || UsesSharedFolder())
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner);
    }
    // The lock is on a ".lock" file beside the settings file, because the rename replaces the
    // settings file's inode. A lock held on the old inode would not exclude writers of the new
    // one.
    FileLock lock(fileName + ".lock");
    if (!lock.Held())
        return false;
    RemoveLeftTemporaries(fileName);
    // Read again under the lock: another process may have written since the check above, and the
    // change must apply to that latest document.
    RootState &state = Current(root);
    if (!state.Readable || state.Utf16)
        return false;
    Document doc = state.Doc;
    // A change that alters nothing returns true without writing.
    if (!change(doc))
        return true;
    std::string bytes = Serialize(doc);
    // Changes that undo each other (an update that deletes a list and
    // writes it again) leave the file as it is.
    if (state.FileStamp.Exists && bytes == state.Bytes)
        return true;

    // A new file gets 0644 for the machine root and 0600 for the user's; an existing file keeps
    // its own permission bits.
    mode_t mode = root == HKEY_LOCAL_MACHINE ? 0644 : 0600;
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(fileName).constData(), &info) == 0)
        mode = info.st_mode & 07777;
    // Under the file's lock, as RemoveLeftTemporaries relies on.
    if (!ReplaceFileAtomically(fileName, bytes, mode))
        return false;
    state.Doc = std::move(doc);
    state.Bytes = std::move(bytes);
    // The stamp is taken after the write, so the next Current finds the cache current and does not
    // read back the file just written.
    state.Readable = StatFile(fileName, state.FileStamp);
    return true;
}

// `read` runs on the cached document while stateMutex is held; it returns by value and keeps no
// reference into the document.
template <class Read> auto Inspect(HKEY root, Read read)
{
    std::lock_guard guard(stateMutex);
    const RootState &state = Current(root);
    return read(state.Doc);
}

QString ConfigFolder()
{
    // A relative XDG_CONFIG_HOME is ignored, and ~/.config is used instead.
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg && QDir::isAbsolutePath(QFile::decodeName(xdg)))
        return QFile::decodeName(xdg);
    return QDir::homePath() + "/.config";
}

} // namespace

// One write of an accessor, kept by an update to apply again to the file's
// latest contents.
struct TRegistry::TEdit
{
    // Each edit keeps its resolved path, so replaying it at commit does not depend on which key is
    // open then.
    enum TKind { CreateKey, Set, Remove } Kind = Set;
    std::string Path;
    std::string Name;
    TRegDataType Type = rdUnknown;
    std::string Text;
    std::uint32_t Number = 0;

    // True when the document changed.
    bool ApplyTo(Document &doc, const std::string &rootName) const
    {
        switch (Kind) {
        case CreateKey:
            return EnsureKey(doc, rootName, Path);
        case Set:
            return SetValue(doc, rootName, Path, Name, Type, Text, Number);
        case Remove:
            return RemoveValue(doc, Path, Name);
        }
        return false;
    }
};

struct TRegistry::TUpdate
{
    // Nested BeginUpdate calls count up; only the outermost EndUpdate commits.
    int Depth = 1;
    bool Writable = true; // the root's file could be read and written at the start
    // A copy of the root's document taken at BeginUpdate, with the update's edits applied; reads
    // inside the update see it.
    Document Doc;
    std::vector<TEdit> Edits;
};

bool SameRegistryName(const std::string &a, const std::string &b)
{
    return SameName(a, b);
}

std::string FoldedRegistryName(const std::string &name)
{
    std::string folded;
    AppendFoldedRegistryName(folded, name);
    return folded;
}

void AppendFoldedRegistryName(std::string &to, const std::string &name)
{
    for (char c : name)
        to += static_cast<char>(Fold(static_cast<unsigned char>(c)));
}

TRegistry::TRegistry() = default;

TRegistry::~TRegistry()
{
    // An update still open is committed here.
    try {
        CommitUpdate();
    } catch (...) {
        // Out of memory while writing: the file stays as it was.
    }
}

template <class Read> auto TRegistry::Look(Read read) const
{
    // Inside an update, reads see the update's copy with its unwritten edits, not the file.
    // Outside one, they read the cache while holding the lock.
    if (update_)
        return read(static_cast<const Document &>(update_->Doc));
    return Inspect(rootKey_, read);
}

bool TRegistry::Write(const TEdit &edit, bool *changed)
{
    const std::string rootName = RootName(rootKey_);
    if (update_) {
        // Writable was fixed at BeginUpdate, so a file unreadable then refuses every write of the
        // update.
        if (!update_->Writable)
            return false;
        const bool applied = edit.ApplyTo(update_->Doc, rootName);
        if (changed)
            *changed = applied;
        // Recorded even when it changed nothing in the copy, because the file may differ by commit
        // time.
        update_->Edits.push_back(edit);
        return true;
    }
    // Outside an update, each write is its own Modify: read, change and replace, all under the
    // lock.
    return Modify(rootKey_, [&](Document &doc) {
        const bool applied = edit.ApplyTo(doc, rootName);
        if (changed)
            *changed = applied;
        return applied;
    });
}

void TRegistry::BeginUpdate()
{
    if (update_) {
        ++update_->Depth;
        return;
    }
    // The document is copied under stateMutex; the update then holds no lock until it commits.
    auto update = std::make_unique<TUpdate>();
    {
        std::lock_guard guard(stateMutex);
        const RootState &state = Current(rootKey_);
        update->Writable = state.Readable && !state.Utf16;
        update->Doc = state.Doc;
    }
    update_ = std::move(update);
}

bool TRegistry::EndUpdate()
{
    if (!update_)
        return true;
    if (--update_->Depth > 0)
        return true;
    return CommitUpdate();
}

bool TRegistry::CommitUpdate()
{
    // Taking update_ out first ends the update whatever Modify returns; a later call finds none
    // and returns true.
    const std::unique_ptr<TUpdate> update = std::move(update_);
    if (!update || update->Edits.empty())
        return true;
    const std::string rootName = RootName(rootKey_);
    return Modify(rootKey_, [&](Document &doc) {
        bool changed = false;
        // ApplyTo is called before the "||", so every edit is applied even after an earlier one
        // has changed the document.
        for (const TEdit &edit : update->Edits)
            changed = edit.ApplyTo(doc, rootName) || changed;
        return changed;
    });
}

std::vector<TRegistryFileFault> TRegistry::TakeFileFaults()
{
    std::lock_guard guard(stateMutex);
    std::vector<TRegistryFileFault> faults;
    faults.swap(pendingFaults);
    return faults;
}

const char *TRegistry::RootName(HKEY root)
{
    // Any root other than HKEY_LOCAL_MACHINE is treated as the user's.
    return root == HKEY_LOCAL_MACHINE ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

QString TRegistry::RootFileName(HKEY root)
{
    const QString name = QString::fromLatin1(RootName(root)) + ".reg";
    // The shared folder, when set, holds both roots' files. Otherwise the machine file has a fixed
    // folder and the user's file lives under the config folder.
    if (UsesSharedFolder())
        return QDir::cleanPath(QFile::decodeName(std::getenv("QUORVITANE_REGISTRY_DIR"))) + '/' +
               name;
    if (root == HKEY_LOCAL_MACHINE)
        return "/etc/orvelund/" + name;
    return ConfigFolder() + "/orvelund/" + name;
}

void TRegistry::SetRootKey(HKEY root)
{
    // An open update is committed first, since its edits belong to the old root's file. The key is
    // closed because its path belongs to that root.
    CommitUpdate();
    CloseKey();
    rootKey_ = root;
}

bool TRegistry::ResolveKey(const std::string &key, std::string &path) const
{
    std::string relative;
    if (!NormalizeKey(key, relative))
        return false;
    // A leading backslash makes the path absolute; otherwise it is relative to the open key. With
    // "A" open, "B" gives "A\B", "\B" gives "B" and "" gives "A".
    if (!key.empty() && key[0] == '\\')
        path = relative;
    else if (keyOpen_ && !currentPath_.empty())
        path = relative.empty() ? currentPath_ : currentPath_ + '\\' + relative;
    else
        path = relative;
    return true;
}

bool TRegistry::OpenKey(const std::string &key, bool canCreate)
{
    std::string path;
    if (!ResolveKey(key, path))
        return false;
    // Write's result says whether the edit could be made, so a refused create leaves no key open.
    bool exists = Look([&](const Document &doc) { return KeyExistsIn(doc, path); });
    if (!exists && canCreate)
        exists = Write(TEdit{TEdit::CreateKey, path, {}, rdUnknown, {}, 0});
    if (!exists)
        return false;
    currentPath_ = path;
    keyOpen_ = true;
    // OpenKey clears readOnly_ and OpenKeyReadOnly sets it afterwards, so each open replaces the
    // previous mode.
    readOnly_ = false;
    return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string &key)
{
    if (!OpenKey(key, false))
        return false;
    readOnly_ = true;
    return true;
}

void TRegistry::CloseKey()
{
    currentPath_.clear();
    keyOpen_ = false;
    readOnly_ = false;
}

bool TRegistry::KeyExists(const std::string &key) const
{
    std::string path;
    if (!ResolveKey(key, path))
        return false;
    return Look([&](const Document &doc) { return KeyExistsIn(doc, path); });
}

bool TRegistry::ValueExists(const std::string &name) const
{
    // Looks under currentPath_ even when no key is open; that path is then empty, meaning the
    // root.
    return Look([&](const Document &doc) { return FindValue(doc, currentPath_, name) != nullptr; });
}

TRegDataType TRegistry::GetDataType(const std::string &name) const
{
    return Look([&](const Document &doc) {
        const Entry *entry = FindValue(doc, currentPath_, name);
        return entry ? entry->Type : rdUnknown;
    });
}

std::vector<std::string> TRegistry::GetValueNames() const
{
    return Look([&](const Document &doc) {
        std::vector<std::string> names;
        for (const Section &section : doc) {
            if (!section.IsKey || !SameName(section.Path, currentPath_))
                continue;
            for (const Entry &entry : section.Entries) {
                if (entry.Kind != Entry::Value)
                    continue;
                // Each name is listed once, in the first spelling met, even when lines or sections
                // repeat it in another case.
                bool seen = false;
                for (const auto &name : names)
                    seen = seen || SameName(name, entry.Name);
                if (!seen)
                    names.push_back(entry.Name);
            }
        }
        return names;
    });
}

std::string TRegistry::ReadString(const std::string &name) const
{
    std::optional<std::string> text = Look([&](const Document &doc) {
        const Entry *entry = FindValue(doc, currentPath_, name);
        // A missing value reads as an empty text; only a value of another type throws.
        if (!entry)
            return std::optional<std::string>(std::string());
        if (entry->Type != rdString)
            return std::optional<std::string>();
        return std::optional<std::string>(entry->Text);
    });
    if (!text)
        throw ERegistryException("Invalid data type for '" + name + "'");
    return *text;
}

int TRegistry::ReadInteger(const std::string &name) const
{
    struct Result
    {
        bool Found;
        TRegDataType Type;
        std::uint32_t Number;
    };
    const Result result = Look([&](const Document &doc) {
        const Entry *entry = FindValue(doc, currentPath_, name);
        return entry ? Result{true, entry->Type, entry->Number} : Result{false, rdUnknown, 0};
    });
    if (!result.Found)
        throw ERegistryException("Failed to get data for '" + name + "'");
    if (result.Type != rdInteger)
        throw ERegistryException("Invalid data type for '" + name + "'");
    // The 32-bit word is read as signed: dword:ffffffff gives -1.
    return static_cast<int>(static_cast<std::int32_t>(result.Number));
}

bool TRegistry::ReadBool(const std::string &name) const
{
    return ReadInteger(name) != 0;
}

void TRegistry::WriteString(const std::string &name, const std::string &value)
{
    // readOnly_ is checked first, so a key opened read-only throws without touching the file.
    if (readOnly_ || !Write(TEdit{TEdit::Set, currentPath_, name, rdString, value, 0}))
        throw ERegistryException("Failed to set data for '" + name + "'");
}

void TRegistry::WriteInteger(const std::string &name, int value)
{
    // A negative value is stored as its 32-bit two's complement: -1 is written as dword:ffffffff.
    const auto number = static_cast<std::uint32_t>(value);
    if (readOnly_ || !Write(TEdit{TEdit::Set, currentPath_, name, rdInteger, {}, number}))
        throw ERegistryException("Failed to set data for '" + name + "'");
}

void TRegistry::WriteBool(const std::string &name, bool value)
{
    WriteInteger(name, value ? 1 : 0);
}

bool TRegistry::DeleteValue(const std::string &name)
{
    if (readOnly_)
        return false;
    bool removed = false;
    const bool written =
        Write(TEdit{TEdit::Remove, currentPath_, name, rdUnknown, {}, 0}, &removed);
    // True only when the write went through and a line was removed. Inside an update, `removed`
    // describes the update's copy, not the file.
    return written && removed;
}
