#include "support/TreeNodes.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <sstream>

#include "support/ProgramRun.h"

namespace fs = std::filesystem;

std::vector<std::string> TreeNodes(const fs::path& root)
{
    std::vector<std::string> nodes;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); it != fs::recursive_directory_iterator();
         it.increment(error)) {
        std::ostringstream node;
        struct stat st = {};
        lstat(it->path().c_str(), &st);
        bool bFile = S_ISREG(st.st_mode);
        node << it->path().lexically_relative(root).string() << " mode " << std::oct << st.st_mode << std::dec;
        if (bFile)
            node << " mtime " << st.st_mtim.tv_sec << "." << st.st_mtim.tv_nsec << " atime " << st.st_atim.tv_sec
                 << "." << st.st_atim.tv_nsec;
        for (const char* name : {"user.ce.attributes", bFile ? "user.ce.creation" : nullptr}) {
            if (name == nullptr)
                continue;
            char value[64] = {};
            ssize_t length = lgetxattr(it->path().c_str(), name, value, sizeof value - 1);
            node << " " << name << "=" << (length > 0 ? std::string(value, size_t(length)) : "-");
        }
        if (bFile)
            node << " " << ReadTextFile(it->path());
        nodes.push_back(node.str());
    }
    std::sort(nodes.begin(), nodes.end());
    return nodes;
}

