// Checks the mutator's package image on the seed packages: each one read and written again must
// extract to the same files, and reading and writing the result must change nothing. A mutator
// that wrote wrong links, blocks or checks would pass unnoticed otherwise, only with less
// coverage.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "FuzzDevice.h"
#include "PackageImage.h"
#include "package/PackageReader.h"

namespace {

std::string ReadHostFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Where the extraction below \out\ puts an entry of the seeds, whose paths are all ASCII.
std::string HostPath(const std::string& fs, const std::u16string& path)
{
    std::string host = fs + "/out/";
    for (char16_t ch : path)
        host += ch == u'\\' ? '/' : char(ch);
    return host;
}

// Empty when the seed comes back as it was, else what differs.
std::string Check(const std::string& seed)
{
    fuzz::PackageImage image;
    if (!fuzz::ParseImage(reinterpret_cast<const uint8_t*>(seed.data()), seed.size(), &image))
        return "not a package";
    std::string written = fuzz::WriteImage(image);
    fuzz::PackageImage again;
    fuzz::ParseImage(reinterpret_cast<const uint8_t*>(written.data()), written.size(), &again);
    if (fuzz::WriteImage(again) != written)
        return "written again it changes";
    if (image.entries.empty())
        return std::string();

    const fuzz::FuzzDevice& device = fuzz::FuzzDevice::Get();
    device.WritePackage(reinterpret_cast<const uint8_t*>(written.data()), written.size());
    CPackageReader reader(nullptr);
    bool bExtracted = reader.Open(fuzz::PACKAGE_PATH) && reader.ExtractAll(u"\\out");
    reader.Close();
    std::string problem = bExtracted ? std::string() : "the extraction fails";
    for (const fuzz::ImageEntry& entry : image.entries) {
        if (problem.empty() && !entry.IsFolder() && ReadHostFile(HostPath(device.Fs(), entry.path)) != entry.data)
            problem = "a file extracts to other contents";
    }
    fuzz::FuzzDevice::RemoveTree(device.Fs() + "/out");
    return problem;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: %s PACKAGE...\n", argv[0]);
        return 2;
    }
    int status = 0;
    for (int n = 1; n < argc; ++n) {
        std::string problem = Check(ReadHostFile(argv[n]));
        if (problem.empty())
            continue;
        fprintf(stderr, "%s: %s: %s\n", argv[0], argv[n], problem.c_str());
        status = 1;
    }
    return status;
}
