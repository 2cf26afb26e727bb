// The environment that runs a tool process against the camera double (for korvan_use_tools tests).
#ifndef KORVAN_TESTS_SUPPORT_DOUBLE_ENVIRONMENT_H
#define KORVAN_TESTS_SUPPORT_DOUBLE_ENVIRONMENT_H

#include <string>
#include <vector>

namespace korvan::test {

// LD_PRELOAD of the double (after the sanitizer runtime, if any) and its camera configuration,
// followed by `more` NAME=VALUE entries.
inline std::vector<std::string> DoubleEnvironment(const std::string& cameras, std::vector<std::string> more = {})
{
    std::vector<std::string> env{std::string("LD_PRELOAD=") + KORVAN_DOUBLE_PRELOAD, "KORVAN_DOUBLE_CONFIG=" + cameras};
    env.insert(env.end(), more.begin(), more.end());
    return env;
}

} // namespace korvan::test

#endif // KORVAN_TESTS_SUPPORT_DOUBLE_ENVIRONMENT_H
