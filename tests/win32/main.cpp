// The Windows tests' entry: the progress bar's control class is registered first, as the
// program's own entry does.
#include <gtest/gtest.h>

#include "platform/winapi.h"

int main(int argc, char** argv)
{
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
