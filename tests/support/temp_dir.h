// A temporary directory of a test's own, removed with everything in it when the test is done, so that
// no run leaves its files behind.
#ifndef KORVAN_TESTS_SUPPORT_TEMP_DIR_H
#define KORVAN_TESTS_SUPPORT_TEMP_DIR_H

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace korvan::test {

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvan-test-XXXXXX").string();
        const char* made = mkdtemp(pattern.data());
        if (!made)
            throw std::runtime_error("no temporary directory");
        dir_ = made;
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

private:
    std::string dir_;
};

} // namespace korvan::test

#endif // KORVAN_TESTS_SUPPORT_TEMP_DIR_H
