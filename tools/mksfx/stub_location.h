// Where mksfx finds its stub without --stub: installed, the stub lies in
// PREFIX/share/tarvix beside PREFIX/bin/mksfx; in the build tree, it is the one
// the Windows build made. The installed one is looked for first, relative to
// the running program, so an installed tree can be moved as a whole (DESTDIR).
#pragma once

#include <string>

// The stub's path, or "" when there is none.
std::string defaultStubPath();
