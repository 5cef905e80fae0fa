// The publisher's identity a self-extractor carries in its resources: its icon,
// its version information and the execution level its manifest asks for. The
// stub's resource section is read as a tree, changed and written anew; made
// without these options (or with the level the stub has), the stub's bytes
// stay exactly as they are.
#pragma once

#include <string>

#include "tools/common/stub_image.h"
#include "tools/mksfx/settings.h"

// Reads and checks everything the options name, then rebuilds the resource
// section of the stub image; refuses before changing anything.
void applyIdentity(Bytes& image, const PeLayout& pe, const BuildSettings& settings);

// --list's lines on the icon, the version information and the level.
void printIdentity(const Bytes& image);
