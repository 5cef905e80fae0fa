#include "identity.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "icon_file.h"
#include "manifest_level.h"
#include "resource_section.h"
#include "resource_tree.h"
#include "tools/mksfx/refusal.h"
#include "version_info.h"

namespace {

std::vector<IconImage> readIcon(const std::string& path) {
    Bytes file;
    if (!readWholeFile(path, &file)) refuse(path + ": " + std::strerror(errno));
    try {
        return readIconFile(file);
    } catch (const Refusal& r) {
        refuse(path + ": " + r.what());
    }
}

} // namespace

void applyIdentity(Bytes& image, const PeLayout& pe, const BuildSettings& s) {
    if (!s.elevation.empty()) checkElevationLevel(s.elevation);
    std::vector<IconImage> icon;
    if (!s.iconPath.empty()) icon = readIcon(s.iconPath);
    Bytes version = s.versionInfo.empty() ? Bytes() : buildVersionInfo(s.versionInfo);
    if (icon.empty() && version.empty() && s.elevation.empty()) return;

    ResourceSection section;
    std::string why;
    if (!findResourceSection(image, pe, &section, &why))
        refuse(s.stubPath + ": the stub's resources cannot be changed: " + why);
    std::vector<Resource> resources =
        readResourceTree(resourceSectionBytes(image, section), section.rva);
    bool changed = !icon.empty() || !version.empty();
    if (!icon.empty()) replaceIconGroup(resources, icon);
    if (!version.empty()) replaceVersionInfo(resources, version);
    if (!s.elevation.empty() && setElevationLevel(resources, s.elevation)) changed = true;
    if (changed)
        replaceResourceSection(image, pe, section, writeResourceTree(resources, section.rva));
}

void printIdentity(const Bytes& image) {
    PeLayout pe;
    ResourceSection section;
    std::string why;
    if (!readPeLayout(image, &pe, &why) || !findResourceSection(image, pe, &section, &why)) {
        std::printf("  resources      none (%s)\n", why.c_str());
        return;
    }
    std::vector<Resource> resources;
    try {
        resources = readResourceTree(resourceSectionBytes(image, section), section.rva);
    } catch (const Refusal& r) {
        std::printf("  resources      %s\n", r.what());
        return;
    }
    std::printf("  icon           %s\n", describeIconGroup(resources).c_str());
    std::printf("  elevation      %s\n", elevationLevel(resources).c_str());
    std::vector<std::string> version = describeVersionInfo(resources);
    if (version.empty()) std::printf("  version        none\n");
    for (size_t i = 0; i < version.size(); i++)
        std::printf("  %-14s %s\n", i ? "" : "version", version[i].c_str());
}
