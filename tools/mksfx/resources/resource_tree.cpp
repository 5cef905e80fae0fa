#include "resource_tree.h"

#include <algorithm>
#include <deque>
#include <map>

#include "tools/mksfx/pe_edit.h"
#include "tools/mksfx/refusal.h"

namespace {

const uint32_t HIGH_BIT = 0x80000000; // a name entry's string, or an entry's subdirectory
const uint32_t DIRECTORY_SIZE = 16, ENTRY_SIZE = 8, DATA_ENTRY_SIZE = 16;
const int LEVELS = 3; // type, name, language
const uint32_t DATA_ALIGNMENT = 8;

[[noreturn]] void damaged(const std::string& why) {
    refuse("the stub's resource section is damaged: " + why);
}

class TreeReader {
  public:
    TreeReader(const Bytes& section, uint32_t rva) : section(section), rva(rva) {}

    void directory(uint32_t offset, int level, Resource path, std::vector<Resource>& out) {
        need(offset, DIRECTORY_SIZE, "a directory");
        uint32_t count = uint32_t(get16(section, offset + 12)) + get16(section, offset + 14);
        need(offset + DIRECTORY_SIZE, uint64_t(count) * ENTRY_SIZE, "a directory's entries");
        for (uint32_t i = 0; i < count; i++) {
            // Each entry of a sound tree is met once; shared ones could make
            // the walk take a time that grows with the cube of the section.
            if (++entriesMet > section.size() / ENTRY_SIZE)
                damaged("its directories share entries");
            uint32_t entry = offset + DIRECTORY_SIZE + i * ENTRY_SIZE;
            uint32_t nameField = get32(section, entry), target = get32(section, entry + 4);
            ResourceKey k = key(nameField);
            if (level == 0) path.type = k;
            if (level == 1) path.name = k;
            if (level == 2) {
                if (!k.text.empty()) damaged("a language given by name");
                path.language = k.id;
            }
            bool subdirectory = target & HIGH_BIT;
            if (subdirectory != (level < LEVELS - 1))
                damaged("the tree is not three levels deep (type, name, language)");
            if (subdirectory)
                directory(target & ~HIGH_BIT, level + 1, path, out);
            else
                out.push_back(data(target, path));
        }
    }

  private:
    void need(uint64_t at, uint64_t size, const char* what) const {
        if (at + size > section.size()) damaged(std::string(what) + " lies outside the section");
    }

    ResourceKey key(uint32_t nameField) const {
        ResourceKey k;
        if (!(nameField & HIGH_BIT)) {
            if (nameField > 0xFFFF) damaged("an id larger than 16 bits");
            k.id = uint16_t(nameField);
            return k;
        }
        uint32_t at = nameField & ~HIGH_BIT;
        need(at, 2, "a name");
        uint16_t length = get16(section, at);
        need(at + 2, 2ull * length, "a name");
        if (length == 0) damaged("an empty name");
        for (uint32_t i = 0; i < length; i++)
            k.text.push_back(char16_t(get16(section, at + 2 + 2 * i)));
        return k;
    }

    Resource data(uint32_t entry, Resource r) {
        need(entry, DATA_ENTRY_SIZE, "a data entry");
        uint32_t dataRva = get32(section, entry), size = get32(section, entry + 4);
        if (dataRva < rva) damaged("a resource's data lies before the section");
        need(uint64_t(dataRva) - rva, size, "a resource's data");
        dataMet += size; // bounded like the entries: shared data could fill the memory
        if (dataMet > section.size()) damaged("its resources share data");
        r.codepage = get32(section, entry + 8);
        auto begin = section.begin() + long(dataRva - rva);
        r.data.assign(begin, begin + long(size));
        return r;
    }

    const Bytes& section;
    uint32_t rva;
    size_t entriesMet = 0; // directory entries walked
    uint64_t dataMet = 0;  // bytes of resource data taken
};

ResourceKey keyAt(const Resource& r, int level) {
    if (level == 0) return r.type;
    if (level == 1) return r.name;
    ResourceKey language;
    language.id = r.language;
    return language;
}

bool resourceBefore(const Resource* a, const Resource* b) {
    for (int level = 0; level < LEVELS; level++) {
        ResourceKey ka = keyAt(*a, level), kb = keyAt(*b, level);
        if (ka < kb) return true;
        if (kb < ka) return false;
    }
    return false;
}

// One directory table of the tree being written: its entries' keys and what
// each points to (a directory, or on the language level a resource).
struct DirectoryTable {
    std::vector<ResourceKey> keys;
    std::vector<size_t> targets; // index into the tables, or into the sorted resources
    bool leaves = false;
    uint32_t offset = 0;
};

} // namespace

bool ResourceKey::operator<(const ResourceKey& other) const {
    bool named = !text.empty(), otherNamed = !other.text.empty();
    if (named != otherNamed) return named; // names come before ids
    return named ? text < other.text : id < other.id;
}

bool ResourceKey::operator==(const ResourceKey& other) const {
    return id == other.id && text == other.text;
}

std::vector<Resource> readResourceTree(const Bytes& section, uint32_t sectionRva) {
    std::vector<Resource> resources;
    TreeReader(section, sectionRva).directory(0, 0, Resource(), resources);
    return resources;
}

Bytes writeResourceTree(const std::vector<Resource>& resources, uint32_t sectionRva) {
    std::vector<const Resource*> sorted;
    for (const Resource& r : resources)
        sorted.push_back(&r);
    std::sort(sorted.begin(), sorted.end(), resourceBefore);
    for (size_t i = 1; i < sorted.size(); i++)
        if (!resourceBefore(sorted[i - 1], sorted[i]))
            refuse("two resources of the same type, name and language");

    // Breadth first, so that every level's tables follow the level above.
    std::vector<DirectoryTable> tables(1);
    struct Pending {
        size_t table, begin, end;
        int level;
    };
    std::deque<Pending> pending{{0, 0, sorted.size(), 0}};
    while (!pending.empty()) {
        Pending p = pending.front();
        pending.pop_front();
        for (size_t begin = p.begin; begin < p.end;) {
            ResourceKey k = keyAt(*sorted[begin], p.level);
            size_t end = begin + 1;
            while (end < p.end && keyAt(*sorted[end], p.level) == k)
                end++;
            tables[p.table].keys.push_back(k);
            if (p.level == LEVELS - 1) {
                tables[p.table].leaves = true;
                tables[p.table].targets.push_back(begin);
            } else {
                tables[p.table].targets.push_back(tables.size());
                pending.push_back({tables.size(), begin, end, p.level + 1});
                tables.emplace_back();
            }
            begin = end;
        }
    }

    uint32_t size = 0;
    for (DirectoryTable& t : tables) {
        t.offset = size;
        size += DIRECTORY_SIZE + ENTRY_SIZE * uint32_t(t.keys.size());
    }
    std::map<std::u16string, uint32_t> strings;
    for (const DirectoryTable& t : tables)
        for (const ResourceKey& k : t.keys)
            if (!k.text.empty() && !strings.count(k.text)) {
                strings[k.text] = size;
                size += 2 + 2 * uint32_t(k.text.size());
            }
    uint32_t dataEntries = size = alignUp(size, 4);
    size += DATA_ENTRY_SIZE * uint32_t(sorted.size());
    std::vector<uint32_t> dataAt;
    for (const Resource* r : sorted) {
        size = alignUp(size, DATA_ALIGNMENT);
        dataAt.push_back(size);
        size += uint32_t(r->data.size());
    }

    Bytes out(alignUp(size, DATA_ALIGNMENT), 0);
    for (const DirectoryTable& t : tables) {
        uint16_t named = uint16_t(std::count_if(
            t.keys.begin(), t.keys.end(), [](const ResourceKey& k) { return !k.text.empty(); }));
        put16(out, t.offset + 12, named);
        put16(out, t.offset + 14, uint16_t(t.keys.size() - named));
        for (size_t i = 0; i < t.keys.size(); i++) {
            uint32_t entry = t.offset + DIRECTORY_SIZE + ENTRY_SIZE * uint32_t(i);
            const ResourceKey& k = t.keys[i];
            put32(out, entry, k.text.empty() ? k.id : HIGH_BIT | strings[k.text]);
            put32(out, entry + 4,
                  t.leaves ? dataEntries + DATA_ENTRY_SIZE * uint32_t(t.targets[i])
                           : HIGH_BIT | tables[t.targets[i]].offset);
        }
    }
    for (const auto& [text, at] : strings) {
        put16(out, at, uint16_t(text.size()));
        for (size_t i = 0; i < text.size(); i++)
            put16(out, at + 2 + 2 * i, uint16_t(text[i]));
    }
    for (size_t i = 0; i < sorted.size(); i++) {
        uint32_t entry = dataEntries + DATA_ENTRY_SIZE * uint32_t(i);
        put32(out, entry, sectionRva + dataAt[i]);
        put32(out, entry + 4, uint32_t(sorted[i]->data.size()));
        put32(out, entry + 8, sorted[i]->codepage);
        std::copy(sorted[i]->data.begin(), sorted[i]->data.end(), out.begin() + dataAt[i]);
    }
    return out;
}
