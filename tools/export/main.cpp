// KORVANExport: radiometric images, pictures, numbers, video and plots from a recording or a camera.
#include "export_job.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    return korvan::exporter::RunExport(std::vector<std::string>(argv + 1, argv + argc));
}
