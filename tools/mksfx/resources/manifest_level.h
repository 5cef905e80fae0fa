// The execution level the application manifest (RT_MANIFEST, id 1) asks
// Windows for. Only the level attribute's value is changed; the rest of the
// manifest stays byte for byte.
#pragma once

#include <string>
#include <vector>

#include "resource_tree.h"

// Refuses a level Windows does not know, naming the three it does.
void checkElevationLevel(const std::string& level);

// Sets the level of the manifest with id 1; refuses when there is no manifest
// or it has no requestedExecutionLevel with a level. Returns whether it changed.
bool setElevationLevel(std::vector<Resource>& resources, const std::string& level);

// The level the manifest with id 1 asks for; "none" without one.
std::string elevationLevel(const std::vector<Resource>& resources);
