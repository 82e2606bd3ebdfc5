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

// Checks the package at path, open as fd, against the digest that digestFile gives its file
// name. Throws msk::Failure when the digest file cannot be read or holds no digest of the
// package (EXIT_USAGE), or when the digests differ (EXIT_INVALID).
void CheckDigest(const std::string& path, int fd, const std::string& digestFile);

}  // namespace msk
