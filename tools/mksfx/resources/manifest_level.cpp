#include "manifest_level.h"

#include <algorithm>
#include <string_view>

#include "tools/mksfx/refusal.h"

namespace {

const char* const LEVELS[] = {"asInvoker", "highestAvailable", "requireAdministrator"};
const std::string ELEMENT = "requestedExecutionLevel";
const std::string ATTRIBUTE = "level";
const uint16_t PROCESS_MANIFEST_ID = 1; // the one the loader reads for a program

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

size_t skipBlanks(const std::string& text, size_t at, size_t end) {
    while (at < end && isBlank(text[at]))
        at++;
    return at;
}

// Where the level attribute's value lies in the element's start tag
// (the element possibly with a namespace prefix), quotes left out. Every search
// stops at the end of the tag, and the next element is looked for behind it, so
// that a hostile manifest takes time in its length, not in its square.
bool findLevel(const std::string& text, size_t* begin, size_t* end) {
    for (size_t at = text.find(ELEMENT); at != std::string::npos; at = text.find(ELEMENT, at + 1)) {
        if (at == 0 || (text[at - 1] != '<' && text[at - 1] != ':')) continue;
        size_t close = text.find('>', at);
        if (close == std::string::npos) return false; // no tag ends from here on
        std::string_view tag(text.data(), close);
        for (size_t p = tag.find(ATTRIBUTE, at + ELEMENT.size()); p != std::string::npos;
             p = tag.find(ATTRIBUTE, p + 1)) {
            if (!isBlank(text[p - 1])) continue;
            size_t q = skipBlanks(text, p + ATTRIBUTE.size(), close);
            if (q >= close || text[q] != '=') continue;
            q = skipBlanks(text, q + 1, close);
            if (q >= close || (text[q] != '"' && text[q] != '\'')) continue;
            size_t valueEnd = tag.find(text[q], q + 1);
            if (valueEnd == std::string::npos) continue;
            *begin = q + 1;
            *end = valueEnd;
            return true;
        }
        at = close;
    }
    return false;
}

bool isProcessManifest(const Resource& r) {
    return r.type.text.empty() && r.type.id == RT_MANIFEST_TYPE && r.name.text.empty() &&
           r.name.id == PROCESS_MANIFEST_ID;
}

} // namespace

void checkElevationLevel(const std::string& level) {
    if (std::find(std::begin(LEVELS), std::end(LEVELS), level) != std::end(LEVELS)) return;
    refuse("--elevation " + level + ": the levels are " + LEVELS[0] + ", " + LEVELS[1] + " and " +
           LEVELS[2]);
}

bool setElevationLevel(std::vector<Resource>& resources, const std::string& level) {
    bool found = false, changed = false;
    for (Resource& r : resources) {
        if (!isProcessManifest(r)) continue;
        std::string text(r.data.begin(), r.data.end());
        size_t begin, end;
        if (!findLevel(text, &begin, &end))
            refuse("the stub's manifest asks for no execution level (no " + ELEMENT +
                   " with a level) that --elevation could change");
        found = true;
        if (text.compare(begin, end - begin, level) == 0) continue;
        text.replace(begin, end - begin, level);
        r.data.assign(text.begin(), text.end());
        changed = true;
    }
    if (!found) refuse("the stub has no manifest (RT_MANIFEST 1) whose level --elevation sets");
    return changed;
}

std::string elevationLevel(const std::vector<Resource>& resources) {
    auto manifest = std::find_if(resources.begin(), resources.end(), isProcessManifest);
    if (manifest == resources.end()) return "none";
    std::string text(manifest->data.begin(), manifest->data.end());
    size_t begin, end;
    if (!findLevel(text, &begin, &end)) return "not given (asInvoker)";
    return text.substr(begin, end - begin);
}
