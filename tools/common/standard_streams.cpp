// The end of a tool's run: standard output and error must have reached their destination.
#include "standard_streams.h"

#include <cstdio>

namespace korvan::tools {

int FinishStandardStreams(int exitStatus)
{
    const bool outputFailed = std::ferror(stdout) != 0 || std::fflush(stdout) != 0;
    // Closed even after a failure, so that a write error of the close itself is seen too.
    const bool closeFailed = std::fclose(stdout) != 0;
    if (outputFailed || closeFailed) {
        std::fputs("***ERROR:Cannot write to the standard output\n", stderr);
        exitStatus = 1;
    }
    if (std::ferror(stderr) != 0 || std::fflush(stderr) != 0)
        exitStatus = 1;
    return exitStatus;
}

} // namespace korvan::tools
