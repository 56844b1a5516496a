// The command-line program qorvel. The meshing commands arrive with the exported operations;
// until then it reports the library's version.
#include "qorvel_api.h"

int main()
{
    VELTH_QORVEL::printVersion();
    return 0;
}
