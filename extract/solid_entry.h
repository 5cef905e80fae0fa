// A solid archive (SFXF_SOLID): its one entry holds an inner archive of stored
// entries compressed as one .xz stream, method 95 (under AES too). The walk reads
// the inner archive as it is decoded and unzips its entries as any others: the
// same names, times, folders, questions and meter, file by file.
#pragma once

extern int insideSolidEntry; // set while the walk reads the inner archive

// Unzips the current entry's inner archive, then checks the entry itself: its
// stream ended with exactly its size, and an AES entry's code.
void extractSolidEntry();
// After an unwind: stops the decoder, and the pump is the solid entry's again.
void abandonSolidEntry();
