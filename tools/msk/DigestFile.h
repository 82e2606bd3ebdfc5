// PKG.sha256 beside a package: its SHA-256 digest in the form sha256sum writes and checks
// ("DIGEST  NAME"), so that a card copied for a fleet can be checked whole with standard tools.
#pragma once

#include <string>

namespace msk {

// The digest file that belongs beside the package at path: path with ".sha256" behind it.
std::string DigestFileOf(const std::string& path);

// Writes the digest file of the package at path, naming the package by its file name alone, so
// that sha256sum -c finds it in the folder that holds both. Throws msk::Failure.
void WriteDigestFile(const std::string& path, const std::string& digest);

// Removes the digest file of the package at path, if there. Throws msk::Failure.
void RemoveDigestFile(const std::string& path);

// The digest that digestFile gives the file name of the package at path. Throws msk::Failure
// (EXIT_USAGE) when the digest file cannot be read or holds no digest of the package.
std::string ExpectedDigest(const std::string& path, const std::string& digestFile);
// Throws msk::Failure (EXIT_INVALID) when digest, the package's at path, is not expected, the one
// digestFile gives.
void CompareDigest(const std::string& path, const std::string& digest, const std::string& expected,
                   const std::string& digestFile);

}  // namespace msk
