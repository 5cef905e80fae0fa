// The password check of an encrypted entry against the password the user typed or
// a password file gave: the traditional 12-byte encryption header, or an AES
// entry's verifier. Both take the password in the entry's own encoding.
#pragma once

// Reads and tests the entry's encryption header against password, leaving the keys
// where the input pump goes on with the entry's data.
bool checkEncryptionHeader();
// Reads an AES entry's salt and verifier and starts its decryption with password;
// an unknown field, a missing or wrong password, or a system without AES ends the
// run with its message. The entry's method is then the real one, from the field.
void startAesDecryption();
// Ends the run for a password that is missing or wrong, with its message; a
// silent run has nobody to ask, so there a missing password is a refusal.
[[noreturn]] void showPasswordFailure();
