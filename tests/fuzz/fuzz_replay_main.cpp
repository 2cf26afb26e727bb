// Runs a fuzz target's entry point once on each file named on the command line, or on each file of a
// named folder: how the kept crash inputs and the seed corpus run in the normal test run, without
// libFuzzer. Exit status 0 when every input ran through.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

int RunFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::fprintf(stderr, "replaying %s (%zu bytes)\n", path.c_str(), bytes.size());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return 0;
}

int RunPath(const std::string& path)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        std::fprintf(stderr, "no such input: %s\n", path.c_str());
        return 1;
    }
    if (!S_ISDIR(info.st_mode))
        return RunFile(path);
    DIR* dir = opendir(path.c_str());
    if (!dir)
        return 1;
    int failures = 0;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && name != "README")
            failures += RunPath(path + "/" + name);
    }
    closedir(dir);
    return failures;
}

} // namespace

int main(int argc, char** argv)
{
    int failures = 0;
    for (int i = 1; i < argc; ++i)
        failures += RunPath(argv[i]);
    return failures == 0 ? 0 : 1;
}
