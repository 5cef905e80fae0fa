/*
 * Converts entry times: seconds become local MS-DOS fields or the little-endian UTC extra field,
 * an entry's time is chosen from --mtime or SOURCE_DATE_EPOCH, and --mtime text is parsed.
 */
#include "dos_time.h"

#include <cstdlib>
#include <ctime>

#include "refusal.h"

DosTime toDosTime(int64_t seconds) {
    time_t t = time_t(seconds);
    struct tm local = {};
    // Before 1980, or when localtime_r fails, the result is 1980-01-01 00:00:00: year 0, month 1,
    // day 1.
    if (!localtime_r(&t, &local) || local.tm_year < 80) return {0, (0 << 9) | (1 << 5) | 1};
    // After 2107 (tm_year 207), the result is 2107-12-31 23:59:58, because the seconds field
    // counts pairs.
    if (local.tm_year > 80 + 127) return {(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31};
    return {uint16_t(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2),
            uint16_t((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday)};
}

int64_t entryTime(int64_t modified, const TimePolicy& policy) {
    // A fixed time replaces the file's own even when SOURCE_DATE_EPOCH is also set.
    if (policy.fixed) return *policy.fixed;
    if (policy.latest && modified > *policy.latest) return *policy.latest;
    return modified;
}

TimePolicy timePolicyFromEnvironment() {
    TimePolicy policy;
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (!epoch || !*epoch) return policy;
    char* end = nullptr;
    long long value = std::strtoll(epoch, &end, 10);
    if (*end || value < 0)
        refuse(std::string("SOURCE_DATE_EPOCH is not a number of seconds: ") + epoch);
    policy.latest = value;
    return policy;
}

bool parseTime(const std::string& text, int64_t* seconds) {
    if (text.empty()) return false;
    char* end = nullptr;
    long long value = std::strtoll(text.c_str(), &end, 10);
    // Plain digits are seconds. Anything else is tried as a date, longest format first, and must
    // be matched to its end.
    if (!*end && text[0] != '-') {
        *seconds = value;
        return true;
    }
    for (const char* format : {"%Y-%m-%dT%H:%M:%S", "%Y-%m-%dT%H:%M", "%Y-%m-%d"}) {
        struct tm local = {};
        const char* rest = strptime(text.c_str(), format, &local);
        if (!rest || *rest) continue;
        // Lets mktime decide whether daylight saving applies to that local time.
        local.tm_isdst = -1;
        time_t t = mktime(&local);
        if (t == time_t(-1)) return false;
        *seconds = t;
        return true;
    }
    return false;
}

std::vector<uint8_t> utcTimeField(int64_t seconds) {
    if (seconds < INT32_MIN || seconds > INT32_MAX) return {};
    uint32_t t = uint32_t(seconds);
    return {0x55, 0x54, 5, 0, 1, uint8_t(t), uint8_t(t >> 8), uint8_t(t >> 16), uint8_t(t >> 24)};
}
