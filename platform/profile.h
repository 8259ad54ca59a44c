// The per-user settings store: sections of named 32-bit integers (and, for the
// port map, strings), kept with QSettings in its native format. On Linux that is
// an INI file under $XDG_CONFIG_HOME/<organisation>/<application>.conf.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Organisation key the settings live under.
inline constexpr const char* kProfileOrganisation = "Local AppWizard-Generated Applications";

// The application key: the program file's name. main() sets it from argv[0];
// everything in one process (tests included) shares it. Default "quillmote".
void SetProfileApplication(const std::string& name);
const std::string& ProfileApplication();

// Missing or unreadable values (not a whole number that fits 32 bits) read as `def`.
int GetProfileInt(const char* section, const char* key, int def);
// Failures are silent; the next read returns the previous value or the default.
void WriteProfileInt(const char* section, const char* key, int value);

std::string GetProfileString(const char* section, const char* key, const std::string& def);
void WriteProfileString(const char* section, const char* key, const std::string& value);
void RemoveProfileEntry(const char* section, const char* key);
// The keys of `section`, in the store's order; none when there is no such section.
std::vector<std::string> GetProfileKeys(const char* section);

// The largest settings file read. One larger, or anything there that is not a
// regular file (a named pipe, a link to a device), reads as empty and is not
// written over.
inline constexpr uint64_t kMaxProfileBytes = 256ull << 20;

// While one lives, the thread's reads and writes go to one reading of the
// store, written back once when it ends: many values saved together (at close,
// a list of rows) cost one reading and one writing of the file, not one each.
// Changes another process makes meanwhile are not seen. Nested ones join the outer.
class ProfileBatch {
public:
    ProfileBatch();
    ~ProfileBatch();
    ProfileBatch(const ProfileBatch&) = delete;
    ProfileBatch& operator=(const ProfileBatch&) = delete;

private:
    bool m_owner = false;
};

// Checks the store's file once, at start, before anything reads it. When
// part of it cannot be read (bytes that are no UTF-8 text, NUL bytes, a line
// that is neither a [section], a comment nor a key=value, or what the store
// itself refuses), a copy of the whole file is kept beside it
// ("quillmote.conf.damaged", numbered when that exists) and the lines that
// could be read are written back, so that what they hold stays and the rest
// reads as its defaults. Returns what to tell the user: empty when the file is
// whole or there is none.
std::string RepairProfileFile();

// Where the store lives, for the README's troubleshooting and for tests.
std::string ProfileFilePath();

} // namespace platform
