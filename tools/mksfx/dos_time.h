// Entry times for the archive: MS-DOS date and time fields in local time, the
// form every reader knows, and the exact time in UTC in the 0x5455 field. Reproducible builds fix
// them with SOURCE_DATE_EPOCH (later times are clamped to it) or --mtime (every time).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct DosTime {
    uint16_t time, date;
};

struct TimePolicy {
    std::optional<int64_t> fixed;  // --mtime: every entry gets this time
    std::optional<int64_t> latest; // SOURCE_DATE_EPOCH: later times are clamped to it
};

// Seconds since the epoch to local MS-DOS fields, odd seconds rounded down; times
// outside 1980 to 2107 are clamped to the first or last time the fields can hold.
DosTime toDosTime(int64_t seconds);

// The UTC time field (0x5455, id and size included) with the modification time
// alone, the same in local and central headers; empty for a time that its signed
// 32 bits can't hold.
std::vector<uint8_t> utcTimeField(int64_t seconds);

// The time an entry gets from its file's modification time.
int64_t entryTime(int64_t modified, const TimePolicy& policy);

// SOURCE_DATE_EPOCH from the environment, or refuses a value that is not a number.
TimePolicy timePolicyFromEnvironment();

// "--mtime" values: seconds since the epoch, or "YYYY-MM-DD[THH:MM[:SS]]" in local time.
bool parseTime(const std::string& text, int64_t* seconds);
