// A host tree as the tests that compare two runs see it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Every node below root, sorted: its path, kind, permission bits and stored attributes; of a file
// also its times and contents (a folder's times are those of its making).
std::vector<std::string> TreeNodes(const std::filesystem::path& root);
