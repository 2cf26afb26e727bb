// The users korvan-rtsp lets in: a file of USER:HASH lines, HASH a crypt(3) hash, so that the file
// never holds a password itself.
#ifndef KORVAN_TOOLS_RTSP_PASSWORD_FILE_H
#define KORVAN_TOOLS_RTSP_PASSWORD_FILE_H

#include <map>
#include <string>

namespace korvan::rtsp {

class PasswordFile {
public:
    // Reads the file; false with `error` for a file that cannot be read, a malformed line, a hash
    // crypt(3) does not know, or no user at all. Empty lines and lines starting with '#' are skipped.
    bool Load(const std::string& path, std::string& error);
    // True when `user` is in the file and `password` matches its hash.
    bool Verify(const std::string& user, const std::string& password) const;
    size_t Users() const { return hashes_.size(); }

private:
    std::map<std::string, std::string> hashes_;
};

// A new hash of `password` with a random salt, in the strongest method crypt(3) offers; "" on failure.
std::string HashPassword(const std::string& password);

} // namespace korvan::rtsp

#endif // KORVAN_TOOLS_RTSP_PASSWORD_FILE_H
