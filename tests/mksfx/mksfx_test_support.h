// Shared by the mksfx tests: running commands, a scratch folder per test with a
// small tree of input files, and the facts of a built self-extractor as an
// independent reader (Python, objdump) sees them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

struct CommandResult {
    int status;
    std::string output; // stdout and stderr together
};

CommandResult run(const std::string& command);
std::string quote(const std::string& text);

struct Section {
    std::string name;
    uint64_t size, vma, fileOffset;
    std::string flags; // "CONTENTS, ALLOC, LOAD, ..."
};

// objdump's view of a PE32 or PE32+ file.
struct PeView {
    std::map<std::string, std::string> fields; // "SizeOfImage" -> "00009000", ...
    std::vector<Section> sections;
    uint64_t hex(const std::string& field) const;
};
PeView objdump(const std::string& path);

// Names parameterized cases after their "name" member.
struct CaseName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
};

class MksfxTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    std::string path(const std::string& name) const { return folder + "/" + name; }
    // Runs a shell command inside the scratch folder; "{fixture}" in it stands
    // for make_fixture.py.
    CommandResult shell(const std::string& command) const;
    CommandResult mksfx(const std::string& arguments) const;
    // The record and the recomputed stub CRC, from sfx_facts.py.
    std::map<std::string, std::string> facts(const std::string& sfx) const;
    static uint64_t number(const std::map<std::string, std::string>& facts, const std::string& key);

    // Runs source_trees.py with the arguments in the scratch folder.
    CommandResult trees(const std::string& arguments) const;
    // unzip -t, 7z t, Python's testzip and mksfx --test all pass on file.
    // unzip, 7z, Python's zipfile and mksfx --test; with aes, 7z and mksfx --test
    // alone (the others read no AES).
    void expectReadersAccept(const std::string& file, const std::string& password,
                             bool aes = false) const;
    // sfxrun /AUTO unzips file into a fresh folder, where the folder tree (stored
    // under its own name) comes out byte for byte and with its files' times.
    void expectEngineReproduces(const std::string& file, const std::string& tree,
                                const std::string& passwordFile) const;

    // Checks a refused run: its status, its message, and that neither out.exe
    // nor a temporary file was left in the folder.
    void expectRefused(const CommandResult& result, int status, const std::string& message) const;

    std::string folder; // scratch folder; holds "files/" (the input tree)
    std::string stub;   // the stub: $SFX_STUB, else the PE32 one
};
