#include "msk/DigestFile.h"

#include <unistd.h>

#include <cerrno>
#include <fcntl.h>
#include <sstream>

#include "host/HostFile.h"
#include "msk/Failure.h"
#include "msk/OutputFile.h"
#include "msk/RegularFile.h"

namespace msk {

namespace {

const size_t DIGEST_DIGITS = 64;
const size_t MOST_DIGEST_FILE_BYTES = 1 << 20;

std::string NameOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ReadDigestFile(const std::string& digestFile)
{
    std::string notRegular;
    int fd = OpenRegularFile(digestFile, Links::Follow, notRegular);
    if (fd < 0)
        throw Failure(EXIT_USAGE, digestFile + ": cannot open: " +
                                      (notRegular.empty() ? SystemReason() : "not a regular file but " + notRegular));
    std::string text(MOST_DIGEST_FILE_BYTES + 1, '\0');
    ssize_t got = read(fd, &text[0], text.size());
    int error = errno;
    close(fd);
    errno = error;
    if (got < 0)
        throw Failure(EXIT_USAGE, digestFile + ": cannot read: " + SystemReason());
    if (size_t(got) > MOST_DIGEST_FILE_BYTES)
        throw Failure(EXIT_USAGE, digestFile + ": cannot read: larger than a digest file can be");
    text.resize(size_t(got));
    return text;
}

bool IsHexDigest(const std::string& text)
{
    if (text.size() != DIGEST_DIGITS)
        return false;
    for (char ch : text) {
        if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F')))
            return false;
    }
    return true;
}

// The digest the file gives name, in lowercase; empty when it gives none. Lines are sha256sum's:
// the digest, a space, a space or '*' (binary mode), the name.
std::string DigestFor(const std::string& text, const std::string& name)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() < DIGEST_DIGITS + 2 || line[DIGEST_DIGITS] != ' ')
            continue;
        std::string digest = line.substr(0, DIGEST_DIGITS);
        char mode = line[DIGEST_DIGITS + 1];
        std::string named = line.substr(DIGEST_DIGITS + 2);
        if (!IsHexDigest(digest) || (mode != ' ' && mode != '*') || NameOf(named) != name)
            continue;
        for (char& ch : digest)
            ch = char(ch >= 'A' && ch <= 'F' ? ch - 'A' + 'a' : ch);
        return digest;
    }
    return "";
}

}  // namespace

std::string DigestFileOf(const std::string& path)
{
    return path + ".sha256";
}

void WriteDigestFile(const std::string& path, const std::string& digest)
{
    std::string digestFile = DigestFileOf(path);
    OutputFile::CheckReplaceable(digestFile);
    OutputFile file(digestFile);
    std::string line = digest + "  " + NameOf(path) + "\n";
    if (write(file.Descriptor(), line.data(), line.size()) != ssize_t(line.size()))
        throw Failure(EXIT_USAGE, digestFile + ": cannot write: " + SystemReason());
    file.Commit();
}

void RemoveDigestFile(const std::string& path)
{
    std::string digestFile = DigestFileOf(path);
    if (!host::RemoveFile(digestFile) && errno != ENOENT)
        throw Failure(EXIT_USAGE, digestFile + ": cannot replace: " + SystemReason());
}

std::string ExpectedDigest(const std::string& path, const std::string& digestFile)
{
    std::string expected = DigestFor(ReadDigestFile(digestFile), NameOf(path));
    if (expected.empty())
        throw Failure(EXIT_USAGE, digestFile + ": holds no SHA-256 digest of " + NameOf(path));
    return expected;
}

void CompareDigest(const std::string& path, const std::string& digest, const std::string& expected,
                   const std::string& digestFile)
{
    if (digest != expected)
        throw Failure(EXIT_INVALID, path + ": SHA-256 digest " + digest + ", but " + digestFile + " says " +
                                        expected + ": the package changed after it was made");
}

}  // namespace msk
