// Placeholder until the walk lands.
#include "archive_walk.h"

LocalHeader localHeader;
int dataDescriptorFlag;
void walkArchive() {}
