#include "version_info.h"

#include <algorithm>
#include <cstdio>

#include "tools/mksfx/refusal.h"

namespace {

const char* const KNOWN_KEYS[] = {"FileVersion",      "ProductVersion",  "CompanyName",
                                  "ProductName",      "FileDescription", "LegalCopyright",
                                  "OriginalFilename", "Comments"};
const uint16_t BINARY = 0, TEXT = 1; // a block's wType
const uint32_t FIXED_SIGNATURE = 0xFEEF04BD;
const uint32_t FIXED_STRUCTURE_VERSION = 0x00010000;
const uint32_t FIXED_FLAGS_MASK = 0x3F; // VS_FFI_FILEFLAGSMASK
const uint32_t OS_NT_WINDOWS32 = 0x00040004;
const uint32_t FILE_TYPE_APP = 1;
const uint32_t FIXED_SIZE = 52;
const uint16_t CODEPAGE_UNICODE = 1200;
const char16_t STRING_TABLE_KEY[] = u"040904B0"; // the language and codepage, in hex
const uint32_t BLOCK_LIMIT = 0xFFFF;

void pad4(Bytes& b) {
    while (b.size() % 4)
        b.push_back(0);
}

void appendText(Bytes& b, const std::u16string& text) {
    for (char16_t c : text)
        append16(b, uint16_t(c));
    append16(b, 0);
}

// One block of the version resource: header, key, value, then its children,
// each on a 32-bit boundary.
Bytes block(const std::u16string& key, uint16_t type, const Bytes& value, uint16_t valueLength,
            const std::vector<Bytes>& children) {
    Bytes b(6, 0);
    appendText(b, key);
    pad4(b);
    b.insert(b.end(), value.begin(), value.end());
    for (const Bytes& child : children) {
        pad4(b);
        b.insert(b.end(), child.begin(), child.end());
    }
    if (b.size() > BLOCK_LIMIT)
        refuse("the version information would take " + std::to_string(b.size()) +
               " bytes; a version resource holds at most " + std::to_string(BLOCK_LIMIT));
    put16(b, 0, uint16_t(b.size()));
    put16(b, 2, valueLength);
    put16(b, 4, type);
    return b;
}

std::u16string ascii(const char* text) {
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

// UTF-8 to UTF-16; refuses bytes that are not UTF-8.
std::u16string utf16(const std::string& text, const std::string& key) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        uint8_t lead = uint8_t(text[i]);
        int extra = lead < 0x80         ? 0
                    : (lead >> 5) == 6  ? 1
                    : (lead >> 4) == 14 ? 2
                    : (lead >> 3) == 30 ? 3
                                        : -1;
        uint32_t c = extra == 0 ? lead : extra > 0 ? lead & (0x3F >> extra) : 0;
        bool bad = extra < 0 || i + size_t(extra) >= text.size();
        for (int k = 1; !bad && k <= extra; k++) {
            uint8_t next = uint8_t(text[i + k]);
            bad = (next & 0xC0) != 0x80;
            c = c << 6 | (next & 0x3F);
        }
        static const uint32_t smallest[4] = {0, 0x80, 0x800, 0x10000};
        if (bad || c < smallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))
            refuse("--version-info " + key + ": the value is not UTF-8 text");
        if (c >= 0x10000) {
            out.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(char16_t(c));
        }
        i += size_t(extra) + 1;
    }
    return out;
}

std::string utf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); i++) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += {char(0xC0 | c >> 6), char(0x80 | (c & 0x3F))};
        } else if (c < 0x10000) {
            out += {char(0xE0 | c >> 12), char(0x80 | (c >> 6 & 0x3F)), char(0x80 | (c & 0x3F))};
        } else {
            out += {char(0xF0 | c >> 18), char(0x80 | (c >> 12 & 0x3F)),
                    char(0x80 | (c >> 6 & 0x3F)), char(0x80 | (c & 0x3F))};
        }
    }
    return out;
}

// "1", "1.2", "1.2.3" or "1.2.3.4", each part 0 to 65535, as the two halves of
// the fixed information's version.
bool parseVersion(const std::string& text, uint32_t* high, uint32_t* low) {
    uint32_t parts[4] = {0, 0, 0, 0};
    size_t count = 0, at = 0;
    while (true) {
        size_t end = text.find('.', at);
        if (end == std::string::npos) end = text.size();
        std::string part = text.substr(at, end - at);
        if (count == 4 || part.empty() || part.size() > 5 ||
            part.find_first_not_of("0123456789") != std::string::npos || std::stoul(part) > 0xFFFF)
            return false;
        parts[count++] = uint32_t(std::stoul(part));
        if (end == text.size()) break;
        at = end + 1;
    }
    *high = parts[0] << 16 | parts[1];
    *low = parts[2] << 16 | parts[3];
    return true;
}

std::string versionText(uint32_t high, uint32_t low) {
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", high >> 16, high & 0xFFFF, low >> 16,
                  low & 0xFFFF);
    return text;
}

bool isVersionResource(const Resource& r) {
    return r.type.text.empty() && r.type.id == RT_VERSION_TYPE;
}

// A block as read back: its key, where its value and its children lie.
struct Block {
    std::u16string key;
    uint16_t valueLength, type;
    size_t value, children, end;
};

size_t align4(size_t at) {
    return (at + 3) & ~size_t(3);
}

bool readBlock(const Bytes& b, size_t at, size_t limit, Block* block) {
    if (at + 6 > limit) return false;
    size_t length = get16(b, at);
    if (length < 6 || at + length > limit) return false;
    block->end = at + length;
    block->valueLength = get16(b, at + 2);
    block->type = get16(b, at + 4);
    block->key.clear();
    size_t p = at + 6;
    for (; p + 2 <= block->end && get16(b, p); p += 2)
        block->key.push_back(char16_t(get16(b, p)));
    block->value = std::min(align4(p + 2), block->end);
    size_t valueBytes = block->type == TEXT ? 2 * size_t(block->valueLength) : block->valueLength;
    block->children = std::min(align4(block->value + valueBytes), block->end);
    return true;
}

// The children of a block, in their order.
std::vector<Block> childrenOf(const Bytes& b, const Block& parent) {
    std::vector<Block> children;
    Block child;
    for (size_t at = parent.children; readBlock(b, at, parent.end, &child); at = align4(child.end))
        children.push_back(child);
    return children;
}

std::u16string textAt(const Bytes& b, size_t at, size_t end) {
    std::u16string text;
    for (; at + 2 <= end && get16(b, at); at += 2)
        text.push_back(char16_t(get16(b, at)));
    return text;
}

} // namespace

Bytes buildVersionInfo(const std::vector<std::string>& assignments) {
    std::vector<std::string> seen;
    std::vector<Bytes> strings;
    uint32_t fileHigh = 0, fileLow = 0, productHigh = 0, productLow = 0;
    for (const std::string& assignment : assignments) {
        size_t equals = assignment.find('=');
        std::string key = assignment.substr(0, equals);
        std::string value = equals == std::string::npos ? "" : assignment.substr(equals + 1);
        if (std::find(std::begin(KNOWN_KEYS), std::end(KNOWN_KEYS), key) == std::end(KNOWN_KEYS)) {
            std::string known;
            for (const char* k : KNOWN_KEYS)
                known += std::string(known.empty() ? "" : ", ") + k;
            refuse("--version-info " + assignment + ": unknown key \"" + key + "\"; the keys are " +
                   known);
        }
        if (equals == std::string::npos)
            refuse("--version-info " + assignment + ": give KEY=VALUE");
        if (std::count(seen.begin(), seen.end(), key))
            refuse("--version-info " + key + " is given twice");
        seen.push_back(key);
        if (key == "FileVersion") parseVersion(value, &fileHigh, &fileLow);
        if (key == "ProductVersion") parseVersion(value, &productHigh, &productLow);
        std::u16string text = utf16(value, key);
        Bytes value16;
        appendText(value16, text);
        strings.push_back(block(ascii(key.c_str()), TEXT, value16, uint16_t(text.size() + 1), {}));
    }

    Bytes fixed;
    for (uint32_t v :
         {FIXED_SIGNATURE, FIXED_STRUCTURE_VERSION, fileHigh, fileLow, productHigh, productLow,
          FIXED_FLAGS_MASK, 0u, OS_NT_WINDOWS32, FILE_TYPE_APP, 0u, 0u, 0u})
        append32(fixed, v);
    Bytes translation;
    append16(translation, LANGUAGE_US_ENGLISH);
    append16(translation, CODEPAGE_UNICODE);

    Bytes table = block(STRING_TABLE_KEY, TEXT, {}, 0, strings);
    Bytes stringInfo = block(u"StringFileInfo", TEXT, {}, 0, {table});
    Bytes var = block(u"Translation", BINARY, translation, uint16_t(translation.size()), {});
    Bytes varInfo = block(u"VarFileInfo", TEXT, {}, 0, {var});
    return block(u"VS_VERSION_INFO", BINARY, fixed, FIXED_SIZE, {stringInfo, varInfo});
}

void replaceVersionInfo(std::vector<Resource>& resources, const Bytes& versionBlock) {
    resources.erase(std::remove_if(resources.begin(), resources.end(), isVersionResource),
                    resources.end());
    Resource r;
    r.type.id = RT_VERSION_TYPE;
    r.name.id = 1;
    r.language = LANGUAGE_US_ENGLISH;
    r.data = versionBlock;
    resources.push_back(r);
}

std::vector<std::string> describeVersionInfo(const std::vector<Resource>& resources) {
    std::vector<std::string> lines;
    auto found = std::find_if(resources.begin(), resources.end(), isVersionResource);
    if (found == resources.end()) return lines;
    const Bytes& b = found->data;
    Block root;
    if (!readBlock(b, 0, b.size(), &root) || root.key != u"VS_VERSION_INFO") {
        lines.push_back("(damaged)");
        return lines;
    }
    for (const Block& info : childrenOf(b, root)) {
        if (info.key != u"StringFileInfo") continue;
        for (const Block& table : childrenOf(b, info))
            for (const Block& s : childrenOf(b, table))
                lines.push_back(utf8(s.key) + " = \"" + utf8(textAt(b, s.value, s.end)) + "\"");
    }
    if (root.valueLength >= FIXED_SIZE && root.value + FIXED_SIZE <= root.end &&
        get32(b, root.value) == FIXED_SIGNATURE)
        lines.push_back("fixed file version " +
                        versionText(get32(b, root.value + 8), get32(b, root.value + 12)) +
                        ", product version " +
                        versionText(get32(b, root.value + 16), get32(b, root.value + 20)));
    return lines;
}
