// What the hardening tests share: the messages they expect, written out here as
// the user reads them (not taken from the catalogue under test), sample trees and
// archives made by outside tools at test time, and small byte helpers.
#pragma once

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "platform/posix/faults.h"
#include "whole_run.h"

extern const char HEADER_ERROR[];
extern const char DAMAGED[];
// The archive is always D:\sample.exe in the sandbox.
std::string readErrorText(int code);
std::string writeErrorText(const std::string& outputName);
std::string cantCreateFolderText(const std::string& path);
std::string cantCreateFileText(const std::string& path);
// A box's text as the transcript shows it (line feeds as \n, backslashes doubled).
std::string escapedBoxText(const std::string& text);
std::string joined(const std::vector<std::string>& lines);
const char* faultKindName(FaultKind kind);

uint32_t le16(const Bytes& b, size_t at);
uint32_t le32(const Bytes& b, size_t at);

// Files of every size class around the 2048-byte chunk (empty, small, several
// chunks, incompressible so that zip stores it), in folders two deep.
std::map<std::string, Bytes> sampleTree();
// The tree zipped by Info-ZIP zip (folders as entries, extra options such as -0
// given as they are); empty when zip is missing.
Bytes zipWithTool(const std::string& work, const std::map<std::string, Bytes>& files,
                  const std::string& options = "");
// Bytes that nothing compresses.
Bytes noise(size_t size, uint32_t seed);
// "" when folder holds exactly these files (and their folders), byte for byte.
std::string treeDifference(const std::map<std::string, Bytes>& files, const std::string& folder);
