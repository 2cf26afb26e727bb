// The users korvan-rtsp lets in, checked against crypt(3) hashes.
#include "password_file.h"

#include <crypt.h>

#include <fstream>
#include <memory>

namespace korvan::rtsp {
namespace {

// Compares in time independent of where the texts differ.
bool SameText(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// crypt(3) of `password` with the method and salt of `setting`; "" when it fails.
std::string Crypt(const std::string& password, const std::string& setting)
{
    auto data = std::make_unique<crypt_data>();
    const char* hash = crypt_r(password.c_str(), setting.c_str(), data.get());
    // A failed crypt answers null or a text starting with '*'.
    if (hash == nullptr || hash[0] == '*')
        return "";
    return hash;
}

} // namespace

bool PasswordFile::Load(const std::string& path, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = "cannot read the password file " + path;
        return false;
    }
    std::string line;
    for (unsigned number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        const size_t colon = line.find(':');
        const std::string user = line.substr(0, colon == std::string::npos ? 0 : colon);
        const std::string hash = colon == std::string::npos ? "" : line.substr(colon + 1);
        // A hash that crypt(3) cannot use as a setting (a plain password, say) is refused.
        if (user.empty() || hash.empty() || hash[0] != '$' || Crypt("", hash).empty()) {
            error = path + " line " + std::to_string(number) +
                    ": expected USER:HASH with HASH as korvan-rtsp --hash-password prints it";
            return false;
        }
        hashes_[user] = hash;
    }
    if (hashes_.empty()) {
        error = "the password file " + path + " names no user";
        return false;
    }
    return true;
}

bool PasswordFile::Verify(const std::string& user, const std::string& password) const
{
    const auto entry = hashes_.find(user);
    if (entry == hashes_.end())
        return false;
    const std::string hash = Crypt(password, entry->second);
    return !hash.empty() && SameText(hash, entry->second);
}

std::string HashPassword(const std::string& password)
{
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    if (crypt_gensalt_rn(nullptr, 0, nullptr, 0, setting, sizeof setting) == nullptr)
        return "";
    return Crypt(password, setting);
}

} // namespace korvan::rtsp
