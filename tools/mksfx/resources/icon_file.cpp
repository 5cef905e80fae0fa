#include "icon_file.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "tools/mksfx/refusal.h"

namespace {

const uint32_t ICON_DIRECTORY_SIZE = 6, FILE_ENTRY_SIZE = 16, GROUP_ENTRY_SIZE = 14;
const uint16_t ICON_TYPE = 1;
const uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
const uint32_t PNG_HEADER_END = 26; // signature, IHDR length and type, width, height, depth, colour
const uint32_t BITMAP_HEADER_MIN = 40;

uint32_t bigEndian32(const Bytes& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

bool isPng(const Bytes& image) {
    return image.size() >= sizeof PNG_SIGNATURE &&
           std::memcmp(image.data(), PNG_SIGNATURE, sizeof PNG_SIGNATURE) == 0;
}

struct ImageShape {
    uint32_t width, height, bitCount;
};

// What the image itself says of its size; refuses an image that is neither a
// PNG nor a bitmap (BITMAPINFOHEADER, its height counting the mask too).
ImageShape shapeOf(const Bytes& image, const std::string& which) {
    if (isPng(image)) {
        if (image.size() < PNG_HEADER_END || std::memcmp(&image[12], "IHDR", 4) != 0)
            refuse(which + " is a PNG image without its header");
        static const uint32_t channels[7] = {1, 0, 3, 1, 2, 0, 4}; // by colour type
        uint32_t colourType = image[25];
        uint32_t perPixel = colourType < 7 ? channels[colourType] * image[24] : 0;
        return {bigEndian32(image, 16), bigEndian32(image, 20), perPixel};
    }
    if (image.size() < BITMAP_HEADER_MIN || get32(image, 0) < BITMAP_HEADER_MIN)
        refuse(which + " is neither a PNG image nor a bitmap");
    int32_t width = int32_t(get32(image, 4)), height = int32_t(get32(image, 8));
    if (width <= 0 || height <= 0 || height % 2)
        refuse(which + " is a bitmap of " + std::to_string(width) + " by " +
               std::to_string(height) + " rows (an icon's counts its mask too)");
    return {uint32_t(width), uint32_t(height / 2), get16(image, 14)};
}

std::string sizeText(uint32_t width, uint32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

uint32_t pixels(uint8_t stored) {
    return stored ? stored : 256;
}

// The icon ids a group's data lists.
std::vector<uint16_t> groupMembers(const Bytes& group) {
    std::vector<uint16_t> ids;
    if (group.size() < ICON_DIRECTORY_SIZE) return ids;
    uint32_t count = get16(group, 4);
    for (uint32_t i = 0; i < count; i++) {
        size_t entry = ICON_DIRECTORY_SIZE + size_t(i) * GROUP_ENTRY_SIZE;
        if (entry + GROUP_ENTRY_SIZE > group.size()) break;
        ids.push_back(get16(group, entry + 12));
    }
    return ids;
}

bool isNumbered(const Resource& r, uint16_t type) {
    return r.type.text.empty() && r.type.id == type;
}

// The group Explorer shows: the first one in the tree's order.
std::vector<Resource>::const_iterator firstGroup(const std::vector<Resource>& resources) {
    auto best = resources.end();
    for (auto r = resources.begin(); r != resources.end(); ++r)
        if (isNumbered(*r, RT_GROUP_ICON_TYPE) &&
            (best == resources.end() || r->name < best->name ||
             (r->name == best->name && r->language < best->language)))
            best = r;
    return best;
}

} // namespace

std::vector<IconImage> readIconFile(const Bytes& file) {
    if (file.size() < ICON_DIRECTORY_SIZE)
        refuse("too short for an icon file (" + std::to_string(file.size()) + " bytes)");
    uint16_t type = get16(file, 2);
    if (get16(file, 0) != 0) refuse("not an icon file (its first two bytes are not zero)");
    if (type != ICON_TYPE)
        refuse("not an icon file (its type field is " + std::to_string(type) +
               "; icons have 1, cursors 2)");
    uint32_t count = get16(file, 4);
    if (count == 0) refuse("the icon file holds no images");
    uint64_t directoryEnd = ICON_DIRECTORY_SIZE + uint64_t(FILE_ENTRY_SIZE) * count;
    if (directoryEnd > file.size())
        refuse("the icon file is truncated: its directory of " + std::to_string(count) +
               " images needs " + std::to_string(directoryEnd) + " bytes, the file has " +
               std::to_string(file.size()));
    std::vector<IconImage> images;
    for (uint32_t i = 0; i < count; i++) {
        size_t entry = ICON_DIRECTORY_SIZE + size_t(i) * FILE_ENTRY_SIZE;
        std::string which = "image " + std::to_string(i + 1);
        uint32_t size = get32(file, entry + 8), offset = get32(file, entry + 12);
        if (size == 0) refuse(which + " is empty");
        if (offset < directoryEnd) refuse(which + " starts inside the icon directory");
        if (uint64_t(offset) + size > file.size())
            refuse(which + " (" + std::to_string(size) + " bytes at offset " +
                   std::to_string(offset) + ") runs past the end of the file (" +
                   std::to_string(file.size()) + " bytes)");
        IconImage image;
        image.width = file[entry];
        image.height = file[entry + 1];
        image.colorCount = file[entry + 2];
        image.planes = get16(file, entry + 4);
        image.bitCount = get16(file, entry + 6);
        image.data.assign(file.begin() + offset, file.begin() + offset + size);
        ImageShape shape = shapeOf(image.data, which);
        if (shape.width != pixels(image.width) || shape.height != pixels(image.height))
            refuse(which + ": the directory says " +
                   sizeText(pixels(image.width), pixels(image.height)) + ", the image is " +
                   sizeText(shape.width, shape.height));
        // Windows picks the image to show by these two; some writers leave them 0.
        if (image.planes == 0) image.planes = 1;
        if (image.bitCount == 0) image.bitCount = uint16_t(shape.bitCount);
        images.push_back(std::move(image));
    }
    return images;
}

void replaceIconGroup(std::vector<Resource>& resources, const std::vector<IconImage>& images) {
    Resource group;
    group.type.id = RT_GROUP_ICON_TYPE;
    group.name.id = 1;
    group.language = LANGUAGE_US_ENGLISH;
    auto old = firstGroup(resources);
    if (old != resources.end()) {
        group.name = old->name;
        group.language = old->language;
        std::vector<uint16_t> dropped = groupMembers(old->data);
        resources.erase(old);
        std::set<uint16_t> kept; // images that another group lists too
        for (const Resource& r : resources)
            if (isNumbered(r, RT_GROUP_ICON_TYPE))
                for (uint16_t id : groupMembers(r.data))
                    kept.insert(id);
        resources.erase(
            std::remove_if(resources.begin(), resources.end(),
                           [&](const Resource& r) {
                               return isNumbered(r, RT_ICON_TYPE) && r.name.text.empty() &&
                                      r.language == group.language && !kept.count(r.name.id) &&
                                      std::count(dropped.begin(), dropped.end(), r.name.id);
                           }),
            resources.end());
    }
    std::set<uint16_t> taken;
    for (const Resource& r : resources)
        if (isNumbered(r, RT_ICON_TYPE) && r.name.text.empty()) taken.insert(r.name.id);

    append16(group.data, 0);
    append16(group.data, ICON_TYPE);
    append16(group.data, uint16_t(images.size()));
    uint16_t id = 1;
    for (const IconImage& image : images) {
        while (taken.count(id))
            id++;
        taken.insert(id);
        Resource icon;
        icon.type.id = RT_ICON_TYPE;
        icon.name.id = id;
        icon.language = group.language;
        icon.data = image.data;
        resources.push_back(icon);
        group.data.insert(group.data.end(), {image.width, image.height, image.colorCount, 0});
        append16(group.data, image.planes);
        append16(group.data, image.bitCount);
        append32(group.data, uint32_t(image.data.size()));
        append16(group.data, id);
    }
    resources.push_back(group);
}

std::string describeIconGroup(const std::vector<Resource>& resources) {
    auto group = firstGroup(resources);
    if (group == resources.end()) return "none";
    std::string text;
    const Bytes& g = group->data;
    std::vector<uint16_t> ids = groupMembers(g);
    // The first icon of each id in the tree's order; looked up, not searched for
    // each member, as a hostile group may list tens of thousands.
    std::map<uint16_t, const Resource*> icons;
    for (const Resource& r : resources)
        if (isNumbered(r, RT_ICON_TYPE) && r.name.text.empty()) icons.emplace(r.name.id, &r);
    for (size_t i = 0; i < ids.size(); i++) {
        size_t entry = ICON_DIRECTORY_SIZE + i * GROUP_ENTRY_SIZE;
        text += (text.empty() ? "" : ", ") + sizeText(pixels(g[entry]), pixels(g[entry + 1]));
        auto image = icons.find(ids[i]);
        if (image == icons.end())
            text += " (missing)";
        else if (isPng(image->second->data))
            text += " PNG";
    }
    return text.empty() ? "none" : text;
}
