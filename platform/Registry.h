#pragma once

#include <QString>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// The two registry roots the programs use.
enum HKEY : std::uint32_t {
    HKEY_CURRENT_USER = 0x80000001u,
    HKEY_LOCAL_MACHINE = 0x80000002u,
};

enum TRegDataType { rdUnknown, rdString, rdInteger };

// Whether two key or value names name the same thing in the registry.
bool SameRegistryName(const std::string &a, const std::string &b);
// The name folded as the registry compares names: equal for exactly the
// names SameRegistryName finds the same, for a hashed look-up.
std::string FoldedRegistryName(const std::string &name);
// The same, appended to `to`.
void AppendFoldedRegistryName(std::string &to, const std::string &name);

// A registry read or write that failed.
class ERegistryException : public std::runtime_error
{
public:
    explicit ERegistryException(const std::string &message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// A root's file that does not read as the format says. Its lines are kept
// as they stand all the same; what the unreadable ones hold reads as
// missing values. A UTF-16 file is not written at all.
struct TRegistryFileFault
{
    enum TKind {
        Empty,    // no line but blank ones
        Utf16,    // UTF-16 text: the files are read as UTF-8; writes fail
        NoHeader, // the first line is not the export header
        // A line that is not blank, a comment, a key of this root nor a
        // value written as the format writes one.
        UnreadableLine,
    };
    TKind Kind = UnreadableLine;
    QString FileName;
    // The first line that cannot be read, from 1; 0 when none (an empty
    // file, one whose lines all read but lacks the header).
    int Line = 0;
};

// Registry access over one text file per root, in the registry export format
// ("Windows Registry Editor Version 5.00", [HKEY_CURRENT_USER\...] sections,
// "Name"="text" and "Name"=dword:0000000a lines, UTF-8), so an administrator
// can read, edit and import it.
//
// Key and value names are compared without regard to case and keep the case
// they were created with. Texts are 8-bit: each byte is stored as the Latin-1
// character of that value, with "\" escapes for "\", '"' and control bytes,
// so any text round-trips without changing the file's structure.
//
// Every write replaces the file atomically under an advisory lock, so two
// programs never lose each other's values; a write that changes nothing
// leaves the file alone. The temporaries of writers killed while replacing
// it are removed at a program's first write of that root. Reads parse the file again only when it
// changed on disk. Lines that cannot be parsed are kept as they are. A damaged file reads as
// missing values, and TakeFileFaults tells what was damaged; a file that cannot be read is never
// replaced, nor is a UTF-16 one (8-bit lines added to it would make it read as neither): writes
// to it fail until it is replaced on disk by one that is not UTF-16.
//
// Several writes can go to the file as one replacement (BeginUpdate ...
// EndUpdate): a list of many values is then written once, not once per
// value.
//
// Files live in $QUORVITANE_REGISTRY_DIR when it is set, else
// HKEY_CURRENT_USER in $XDG_CONFIG_HOME/orvelund/ (~/.config/orvelund/) and
// HKEY_LOCAL_MACHINE in /etc/orvelund/, named "HKEY_CURRENT_USER.reg" and
// "HKEY_LOCAL_MACHINE.reg".
class TRegistry
{
public:
    TRegistry();
    // Writes what an unfinished update holds.
    ~TRegistry();
    TRegistry(const TRegistry &) = delete;
    TRegistry &operator=(const TRegistry &) = delete;

    HKEY RootKey() const { return rootKey_; }
    // Closes the open key.
    void SetRootKey(HKEY root);

    // The open key below the root, "" when none (values then go to the root
    // itself).
    const std::string &CurrentPath() const { return currentPath_; }

    // A key with a leading "\" is taken from the root, one without from the
    // open key. False when the key does not exist and canCreate is off, or
    // when it cannot be created.
    bool OpenKey(const std::string &key, bool canCreate);
    bool OpenKeyReadOnly(const std::string &key);
    void CloseKey();
    bool KeyExists(const std::string &key) const;

    bool ValueExists(const std::string &name) const;
    TRegDataType GetDataType(const std::string &name) const;
    std::vector<std::string> GetValueNames() const;

    // A missing value reads as "", a value of another kind raises.
    std::string ReadString(const std::string &name) const;
    // A missing value or one of another kind raises.
    int ReadInteger(const std::string &name) const;
    bool ReadBool(const std::string &name) const;

    // Raise ERegistryException when the root cannot be written.
    void WriteString(const std::string &name, const std::string &value);
    void WriteInteger(const std::string &name, int value);
    void WriteBool(const std::string &name, bool value);

    // False when the value did not exist or the root cannot be written.
    bool DeleteValue(const std::string &name);

    // From BeginUpdate to the matching EndUpdate (they nest), the writes,
    // deletions and key creations of this accessor change a copy of the
    // root taken at BeginUpdate, which its reads see; EndUpdate applies
    // them in their order to the file's latest contents under one lock and
    // replaces the file once, so it holds what the writes one by one would
    // have left, and is left alone when that is what it holds already. A
    // write fails at once as it would alone (a read-only key, a root whose
    // file cannot be read or is UTF-16); a file that cannot be replaced, or
    // that became UTF-16 meanwhile, shows only at EndUpdate, which then
    // returns false and the update's writes are lost.
    // Changing the root or destroying the accessor ends the update.
    void BeginUpdate();
    bool EndUpdate();
    bool Updating() const { return update_ != nullptr; }

    // The faults found since the last call, one a file (the first found).
    // A file is looked at when it is read from disk, not when this process
    // writes it; a missing file has none.
    static std::vector<TRegistryFileFault> TakeFileFaults();

    // The file that holds a root.
    static QString RootFileName(HKEY root);
    static const char *RootName(HKEY root);

private:
    struct TEdit;
    struct TUpdate;

    bool ResolveKey(const std::string &key, std::string &path) const;
    // The root as this accessor sees it: its update's copy, else the file.
    template <class Read> auto Look(Read read) const;
    // Applies the edit to the file, or to the update's copy; false when the
    // root cannot be written. `changed`: whether the edit changed anything.
    bool Write(const TEdit &edit, bool *changed = nullptr);
    bool CommitUpdate();

    HKEY rootKey_ = HKEY_CURRENT_USER;
    std::string currentPath_;
    bool keyOpen_ = false;
    bool readOnly_ = false;
    std::unique_ptr<TUpdate> update_;
};
