// .ico files and the program icon resources: an .ico's images become RT_ICON
// resources and an RT_GROUP_ICON that lists them. Explorer shows the first icon
// group of a program (the first in the tree's sorted order), so that one is the
// group replaced. Images are kept byte for byte: bitmaps, and PNG images (the
// way 256-pixel images are stored).
#pragma once

#include <string>
#include <vector>

#include "resource_tree.h"

// One image with the fields of its directory entry.
struct IconImage {
    uint8_t width, height; // 0 stands for 256
    uint8_t colorCount;
    uint16_t planes, bitCount;
    Bytes data;
};

// The images of an .ico file; refuses anything else, saying what is wrong.
std::vector<IconImage> readIconFile(const Bytes& file);

// Puts the images in place of the first icon group's (whose name and language
// the new group keeps), dropping the old group's images.
void replaceIconGroup(std::vector<Resource>& resources, const std::vector<IconImage>& images);

// The first icon group's image sizes, "16x16, 32x32, 256x256 PNG", or "none".
std::string describeIconGroup(const std::vector<Resource>& resources);
