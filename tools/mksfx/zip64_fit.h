// Archives with Zip64 records although nothing in them needs Zip64 (streaming
// writers and some libraries write them for any size): when every size, offset
// and count fits the plain format, the archive is written anew without them, so
// that the stub, which reads plain records only, can walk it.
#pragma once

#include "tools/common/stub_image.h"

// The archive without its Zip64 records: Zip64 end record and locator, Zip64
// extra fields (0x0001), size markers, 24-byte data descriptors. An archive that
// has none comes back untouched; one whose values don't fit is refused, naming
// what needs Zip64. The bytes in front of the first entry are not kept.
Bytes withoutZip64(Bytes archive);
