// KORVANExport: radiometric images, pictures, numbers, video and plots from a recording or a camera.
#include "export_job.h"

#include "cairo_canvas.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const int status = korvan::exporter::RunExport(std::vector<std::string>(argv + 1, argv + argc));
    korvan::formats::ReleaseFontCaches();
    return status;
}
