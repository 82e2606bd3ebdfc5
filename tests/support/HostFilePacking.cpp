#include "support/HostFilePacking.h"

#include "msk/Failure.h"
#include "msk/PackageWriter.h"

std::string PackingFailure(msk::PackageSink& sink, const msk::EntryRecord& record, const std::string& path)
{
    try {
        msk::PackageStream stream(sink, 1, msk::WriteOptions());
        stream.AddHostFile(record, path);
        stream.Finish();
    } catch (const msk::Failure& failure) {
        return failure.what();
    }
    return std::string();
}
