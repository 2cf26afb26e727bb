// KORVANView's access rules: who may view and who may control, and how tokens are compared.
#include "access_token.h"
#include "view_options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <ostream>
#include <set>
#include <unistd.h>

namespace {

using korvan::view::AccessAllowed;
using korvan::view::AccessRequest;

// 32 lowercase hex digits, the same shape RandomToken is checked for below.
constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

// `control` marks a control request rather than a view. `authorization` is the whole header value.
// `beyondLoopback` means the server listens on a non-loopback address.
struct AccessCase {
    const char* name;
    bool control;
    std::string authorization;
    std::string queryToken;
    bool beyondLoopback;
    bool publicView;
    bool allowed;
};

// Lets GoogleTest print a failing case by its name instead of its bytes.
void PrintTo(const AccessCase& c, std::ostream* out)
{
    *out << c.name;
}

class Access : public testing::TestWithParam<AccessCase> {};

TEST_P(Access, FollowsTheListenAndTokenRules)
{
    const AccessCase& c = GetParam();
    EXPECT_EQ(AccessAllowed(AccessRequest{c.control, c.authorization, c.queryToken}, kToken, c.beyondLoopback,
                            c.publicView),
              c.allowed);
}

const std::string kBearer = std::string("Bearer ") + kToken;
// The header token must equal kToken exactly after "Bearer ". A prefix, one extra character or
// another scheme all fail. A query token serves only viewing, and control needs the header token
// even on loopback or with public view.
const AccessCase kAccessCases[] = {
    {"LoopbackViewWithoutToken", false, "", "", false, false, true},
    {"LoopbackControlWithoutToken", true, "", "", false, false, false},
    {"LoopbackControlWithToken", true, kBearer, "", false, false, true},
    {"ControlWithWrongToken", true, "Bearer 0123456789abcdef0123456789abcdee", "", false, false, false},
    {"ControlWithTokenPrefix", true, "Bearer 0123456789abcdef", "", false, false, false},
    {"ControlWithTokenAndMore", true, kBearer + "0", "", false, false, false},
    {"ControlWithOtherScheme", true, std::string("Basic ") + kToken, "", false, false, false},
    {"ControlWithQueryTokenOnly", true, "", kToken, false, false, false},
    {"ControlNeedsTokenEvenWhenPublic", true, "", "", true, true, false},
    {"RemoteViewWithoutToken", false, "", "", true, false, false},
    {"RemoteViewWithHeaderToken", false, kBearer, "", true, false, true},
    {"RemoteViewWithQueryToken", false, "", kToken, true, false, true},
    {"RemoteViewWithWrongQueryToken", false, "", "x", true, false, false},
    {"RemotePublicViewWithoutToken", false, "", "", true, true, true},
};

// Test names come from `name`, so every name must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(Rules, Access, testing::ValuesIn(kAccessCases),
                         [](const testing::TestParamInfo<AccessCase>& info) { return info.param.name; });

TEST(AccessToken, AnEmptyExpectedTokenMatchesNothing)
{
    // An empty expected token fails even against an empty presented one.
    EXPECT_FALSE(korvan::view::TokensEqual("", ""));
}

TEST(AccessToken, RandomTokensAreLongAndDiffer)
{
    std::set<std::string> seen;
    // The set catches any repeat among 20 tokens.
    for (int i = 0; i < 20; ++i) {
        const std::string token = korvan::view::RandomToken();
        EXPECT_EQ(token.size(), 32u);
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
        seen.insert(token);
    }
    EXPECT_EQ(seen.size(), 20u);
}

TEST(AccessToken, TokenFileGivesItsTrimmedFirstLineAndRefusesShortTokens)
{
    // The pid keeps the path apart between concurrent runs. Each temporary ofstream closes at the
    // end of its statement, before the file is read.
    const std::string path = testing::TempDir() + "view_token_" + std::to_string(getpid());
    std::string token;
    std::string error;
    std::ofstream(path) << "  secret-secret-secret \nsecond line\n";
    ASSERT_TRUE(korvan::view::ReadTokenFile(path, token, error)) << error;
    EXPECT_EQ(token, "secret-secret-secret");

    // "short" has 5 characters, under the minimum of 16. After removal, a missing file must also
    // fail.
    std::ofstream(path) << "short\n";
    EXPECT_FALSE(korvan::view::ReadTokenFile(path, token, error));
    EXPECT_NE(error.find("shorter than 16"), std::string::npos);
    std::remove(path.c_str());
    EXPECT_FALSE(korvan::view::ReadTokenFile(path, token, error));
}

TEST(ListenAddress, OnlyLocalAddressesCountAsLoopback)
{
    for (const char* host : {"127.0.0.1", "127.1.2.3", "::1", "localhost"})
        EXPECT_TRUE(korvan::view::IsLoopbackHost(host)) << host;
    for (const char* host : {"0.0.0.0", "192.168.1.20", "::", "128.0.0.1", "fe80::1"})
        EXPECT_FALSE(korvan::view::IsLoopbackHost(host)) << host;
}

} // namespace
