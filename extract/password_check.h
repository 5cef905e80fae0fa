// The password check of an encrypted entry: its 12-byte encryption header against
// the password the user typed.
#pragma once

// Reads and tests the entry's encryption header against password, leaving the keys
// where the input pump goes on with the entry's data.
bool checkEncryptionHeader();
