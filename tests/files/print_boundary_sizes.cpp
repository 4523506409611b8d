// Prints the pipeline's boundary sizes, one group a line: its name, then its content sizes, for
// the command-line tests, which try them through brimsolet-cli.
#include <cstdio>

#include "boundary_sizes.h"

int main() {
    for (const files_test::Boundary& boundary : files_test::pipelineBoundaries()) {
        std::printf("%s%s", boundary.name.c_str(), boundary.large ? " large" : "");
        for (std::uint64_t size : boundary.contentSizes) {
            std::printf(" %llu", static_cast<unsigned long long>(size));
        }
        std::printf("\n");
    }
    return 0;
}
