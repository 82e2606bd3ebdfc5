// msk: the host tool that makes and inspects update packages.
#include "msk/CommandLine.h"

int main(int argc, char** argv)
{
    return msk::RunCommandLine(argc, argv);
}
