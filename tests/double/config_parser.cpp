// Reads the double's configuration text (the key=value language described in camera_double.h).
#include "double/double_internal.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifndef KORVAN_VENDOR_ID
// Vendor ID that SelectCamera gives every newly selected camera, in both its sysfs identity and
// its information-block identity; the build may define it beforehand.
#define KORVAN_VENDOR_ID 0x4B52
#endif

namespace korvan_double {
namespace {

// One key=value pair as read by Tokenize, with quotes and backslash escapes already removed from
// the value.
struct Token {
    std::string key;
    std::string value;
};

// Blanks, line ends and semicolons all end a token, so pairs may share a line when split by ';' or
// spaces.
bool IsSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ';';
}

// Reads text left to right into pairs; a '#' where a key could start runs to the end of the line.
// A value is either double-quoted, where a backslash takes the next character literally, or runs
// to the next separator or '#'. Example: `camera=0; name="A b" # x` gives (camera, 0) and (name, A
// b). On error it sets *error and returns false, with the pairs read so far left in *tokens.
bool Tokenize(const std::string& text, std::vector<Token>* tokens, std::string* error)
{
    size_t i = 0;
    while (i < text.size()) {
        if (IsSeparator(text[i])) {
            ++i;
            continue;
        }
        if (text[i] == '#') {
            while (i < text.size() && text[i] != '\n')
                ++i;
            continue;
        }
        Token token;
        while (i < text.size() && text[i] != '=' && !IsSeparator(text[i]))
            token.key += text[i++];
        // A key that reaches a separator or the end of text before '=' fails, e.g. a bare
        // `camera`.
        if (i >= text.size() || text[i] != '=') {
            *error = "expected key=value at \"" + token.key + "\"";
            return false;
        }
        ++i;
        if (i < text.size() && text[i] == '"') {
            ++i;
            while (i < text.size() && text[i] != '"') {
                // A backslash copies the next character, so \" puts a quote in the value; a
                // backslash as the last character of text is copied itself and the quote is then
                // reported unterminated.
                if (text[i] == '\\' && i + 1 < text.size())
                    ++i;
                token.value += text[i++];
            }
            if (i >= text.size()) {
                *error = "unterminated quote after " + token.key + "=";
                return false;
            }
            // Steps past the closing quote; no separator need follow, so `a="x"b=1` reads as two
            // pairs.
            ++i;
        } else {
            while (i < text.size() && !IsSeparator(text[i]) && text[i] != '#')
                token.value += text[i++];
        }
        tokens->push_back(std::move(token));
    }
    return true;
}

// Parses the whole string with strtol base 0, so decimal, 0x hex and leading-zero octal all work
// ("0x10" and "020" both give 16). It rejects empty text, trailing characters, overflow and values
// outside [min, max], and writes *out only on success.
bool ParseNumber(const std::string& text, long min, long max, long* out)
{
    if (text.empty())
        return false;
    // Cleared first because strtol reports overflow only through ERANGE in errno.
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || value < min || value > max)
        return false;
    *out = value;
    return true;
}

// Keeps empty pieces: "a::b" gives {a, "", b} and "a:" gives {a, ""}; empty text gives no pieces
// at all.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    if (text.empty())
        return parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        // When find returns npos, end - start wraps to a huge count and substr takes the rest of
        // the string.
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

struct ErrnoName {
    const char* name;
    int value;
};

// Symbolic names that ParseErrno accepts in place of numbers, with the platform's <cerrno> values.
constexpr ErrnoName kErrnoNames[] = {
    {"EPERM", EPERM},   {"ENOENT", ENOENT}, {"EINTR", EINTR},   {"EIO", EIO},         {"ENXIO", ENXIO},
    {"EBADF", EBADF},   {"EAGAIN", EAGAIN}, {"ENOMEM", ENOMEM}, {"EACCES", EACCES},   {"EBUSY", EBUSY},
    {"ENODEV", ENODEV}, {"EINVAL", EINVAL}, {"EPIPE", EPIPE},   {"ENOTTY", ENOTTY},   {"EPROTO", EPROTO},
    {"ENOBUFS", ENOBUFS}, {"ETIMEDOUT", ETIMEDOUT}, {"EBADRQC", EBADRQC},
};

// Takes an exact, case-sensitive name from kErrnoNames or a number from 0 to 4095: "EBUSY" gives
// EBUSY, "16" gives 16.
bool ParseErrno(const std::string& text, int* out)
{
    for (const ErrnoName& entry : kErrnoNames) {
        if (text == entry.name) {
            *out = entry.value;
            return true;
        }
    }
    long value = 0;
    if (!ParseNumber(text, 0, 4095, &value))
        return false;
    *out = static_cast<int>(value);
    return true;
}

// Appends one status answer {state, code, repeat} for one item: done is {0,0,1}; busy or busy:N is
// state 1, code 1, given once or N times in a row; fw:C and sensor:C are state 1 or 2 with code C;
// raw:S:C sets both bytes. Example: busy:3 gives {1,1,3}. Other forms return false without
// appending.
bool ParseAnswer(const std::string& text, std::vector<Answer>* answers)
{
    std::vector<std::string> parts = Split(text, ':');
    long a = 0;
    long b = 0;
    if (parts.size() == 1 && parts[0] == "done") {
        answers->push_back({0, 0, 1});
    } else if (parts[0] == "busy" && parts.size() <= 2) {
        if (parts.size() == 2 && !ParseNumber(parts[1], 1, 1000000, &a))
            return false;
        answers->push_back({1, 1, parts.size() == 2 ? static_cast<uint32_t>(a) : 1u});
    } else if ((parts[0] == "fw" || parts[0] == "sensor") && parts.size() == 2) {
        // Codes from -128 up are accepted, so a negative code stores its two's-complement byte: -1
        // becomes 255.
        if (!ParseNumber(parts[1], -128, 255, &a))
            return false;
        answers->push_back({static_cast<uint8_t>(parts[0] == "fw" ? 1 : 2), static_cast<uint8_t>(a), 1});
    } else if (parts[0] == "raw" && parts.size() == 3) {
        if (!ParseNumber(parts[1], 0, 255, &a) || !ParseNumber(parts[2], -128, 255, &b))
            return false;
        answers->push_back({static_cast<uint8_t>(a), static_cast<uint8_t>(b), 1});
    } else {
        return false;
    }
    return true;
}

// Clears *words first, even when parsing then fails; empty text gives zero words, and more than
// maxCount words fails only after all are parsed.
bool ParseWords(const std::string& text, size_t maxCount, std::vector<uint16_t>* words)
{
    words->clear();
    for (const std::string& part : Split(text, ',')) {
        long value = 0;
        if (!ParseNumber(part, 0, 0xFFFF, &value))
            return false;
        words->push_back(static_cast<uint16_t>(value));
    }
    return words->size() <= maxCount;
}

// Returns camera index, creating its map entry if needed. While configured is false, only the
// CameraSettings part is reset, leaving generation, the descriptor counters and stream untouched;
// the camera gets the build's vendor ID and first serial word index+1 (camera 0 gets serial
// 1,0,0,0). A configured camera keeps its settings, so a later camera=N adds to them.
CameraState& SelectCamera(DoubleState& state, int index)
{
    CameraState& camera = state.cameras[index];
    if (!camera.configured) {
        static_cast<CameraSettings&>(camera) = CameraSettings{};
        camera.index = index;
        camera.configured = true;
        camera.sysVendor = KORVAN_VENDOR_ID;
        camera.infoVendor = KORVAN_VENDOR_ID;
        camera.serial[0] = static_cast<uint16_t>(index + 1);
    }
    return camera;
}

// Applies one key to the camera (and command script) in scope; false when the key or value is bad.
bool ApplyKey(DoubleState& state, CameraState& camera, CommandScript*& script, const Token& token)
{
    const std::string& key = token.key;
    const std::string& value = token.value;
    long n = 0;
    // Each branch reads n after a successful call of this helper.
    auto number = [&](long min, long max) { return ParseNumber(value, min, max, &n); };

    // vendor and product set both the sysfs and the information-block identity, while info_vendor
    // and info_product set only the latter, so order matters: vendor= after info_vendor=
    // overwrites it.
    if (key == "vendor" || key == "product") {
        if (!number(0, 0xFFFF))
            return false;
        (key == "vendor" ? camera.sysVendor : camera.sysProduct) = static_cast<uint16_t>(n);
        (key == "vendor" ? camera.infoVendor : camera.infoProduct) = static_cast<uint16_t>(n);
    } else if (key == "info_vendor" || key == "info_product") {
        if (!number(0, 0xFFFF))
            return false;
        (key == "info_vendor" ? camera.infoVendor : camera.infoProduct) = static_cast<uint16_t>(n);
    } else if (key == "name") {
        // \xHH puts any byte in the name: a product string with control characters, as a faulty or
        // hostile device may report one.
        camera.productName.clear();
        for (size_t i = 0; i < value.size(); ++i) {
            // An escape needs two hex digits after \x: "\x0Az" gives byte 0x0A then z, while
            // "\xG1" is copied as plain characters. In a quoted value the tokenizer has already
            // consumed one backslash, so the escape must be written \\x there.
            const bool escape = value.compare(i, 2, "\\x") == 0 && i + 3 < value.size() &&
                                std::isxdigit(static_cast<unsigned char>(value[i + 2])) &&
                                std::isxdigit(static_cast<unsigned char>(value[i + 3]));
            if (escape) {
                camera.productName.push_back(static_cast<char>(std::stoi(value.substr(i + 2, 2), nullptr, 16)));
                // i lands on the second hex digit, and the loop's increment steps past it.
                i += 3;
            } else {
                camera.productName.push_back(value[i]);
            }
        }
    } else if (key == "release" || key == "firmware" || key == "config") {
        if (!number(0, 0xFFFF))
            return false;
        uint16_t& field = key == "release" ? camera.release : key == "firmware" ? camera.firmware : camera.config;
        field = static_cast<uint16_t>(n);
    } else if (key == "serial") {
        std::vector<uint16_t> words;
        // ParseWords already rejects more than four words; the size check also rejects fewer.
        if (!ParseWords(value, 4, &words) || words.size() != 4)
            return false;
        std::copy(words.begin(), words.end(), camera.serial);
    } else if (key == "flags" || key == "activity") {
        if (!number(0, 0xFF))
            return false;
        (key == "flags" ? camera.infoFlags : camera.activity) = static_cast<uint8_t>(n);
    } else if (key == "present") {
        if (!number(0, 1))
            return false;
        // present=1 on an absent camera plugs it in at once and cancels any scheduled return;
        // present=0 on a present camera unplugs it with no return (-1); present=0 on an absent one
        // only cancels the return; present=1 on a present camera changes nothing.
        if (n == 1 && !camera.present) {
            camera.present = true;
            camera.appearAtMs = -1;
        } else if (n == 0 && camera.present) {
            Unplug(state, camera, -1);
        } else if (n == 0) {
            camera.appearAtMs = -1;
        }
    } else if (key == "appear_after") {
        // Up to 24 hours in milliseconds. A present camera is unplugged now and returns after n
        // ms; an absent one is rescheduled to n ms from now.
        if (!number(0, 24L * 3600 * 1000))
            return false;
        if (camera.present)
            Unplug(state, camera, static_cast<int>(n));
        else
            camera.appearAtMs = NowMs() + n;
    } else if (key == "sysfs") {
        if (!number(0, 1))
            return false;
        camera.sysfs = n == 1;
    } else if (key == "reconnect_delay") {
        // never is stored as -1, the negative delay that Unplug treats as never coming back.
        if (value == "never")
            n = -1;
        else if (!number(0, 24L * 3600 * 1000))
            return false;
        camera.reconnectDelayMs = static_cast<int>(n);
    } else if (key == "open_errno") {
        return ParseErrno(value, &camera.openErrno);
    } else if (key == "eintr") {
        if (!number(0, 1000000))
            return false;
        camera.eintrCount = static_cast<unsigned int>(n);
    } else if (key == "fail") {
        // fail=S:E makes selector S fail with errno E, e.g. fail=3:EIO; an errno of 0 removes the
        // fault for S instead. Any selector 0 to 255 is taken here.
        std::vector<std::string> parts = Split(value, ':');
        int error = 0;
        if (parts.size() != 2 || !ParseNumber(parts[0], 0, 255, &n) || !ParseErrno(parts[1], &error))
            return false;
        if (error == 0)
            camera.selectorErrno.erase(static_cast<uint8_t>(n));
        else
            camera.selectorErrno[static_cast<uint8_t>(n)] = error;
    } else if (key == "cmd") {
        // Scopes the following answers= and values= keys to command n's script, creating it; the
        // next camera= returns the scope to the default script.
        if (!number(0, 0xFFFF))
            return false;
        script = &camera.commands[static_cast<uint16_t>(n)];
    } else if (key == "answers") {
        CommandScript& target = script ? *script : camera.defaultScript;
        std::vector<Answer> answers;
        for (const std::string& item : Split(value, ',')) {
            if (!ParseAnswer(item, &answers))
                return false;
        }
        // The answers were built in a local vector, so a bad item leaves the target's earlier
        // answers in place; hasAnswers makes ScriptFor pick this script.
        target.answers = std::move(answers);
        target.hasAnswers = true;
    } else if (key == "values") {
        CommandScript& target = script ? *script : camera.defaultScript;
        // Writes straight into the target, which ParseWords clears first, so a bad list leaves it
        // empty or partial with hasValues unchanged.
        if (!ParseWords(value, 16, &target.values))
            return false;
        target.hasValues = true;
    } else {
        // Any other key goes to the streaming part, whose result decides whether it is accepted.
        return korvan_double_v4l2_configure(camera, key, value);
    }
    return true;
}

} // namespace

// The whole text is tokenized before any key is applied, so a syntax error leaves the state
// untouched; after that, keys apply in order and the first bad one stops with the earlier ones
// kept. Each key applies to the camera of the last camera=, and any key before the first camera=
// is an error.
bool ApplyConfig(DoubleState& state, const std::string& text, std::string* error)
{
    std::vector<Token> tokens;
    if (!Tokenize(text, &tokens, error))
        return false;
    CameraState* camera = nullptr;
    CommandScript* script = nullptr;
    for (const Token& token : tokens) {
        if (token.key == "camera") {
            long index = 0;
            if (!ParseNumber(token.value, 0, kMaxCameras - 1, &index)) {
                *error = "bad camera index \"" + token.value + "\"";
                return false;
            }
            camera = &SelectCamera(state, static_cast<int>(index));
            // Without this reset, answers= after camera= would go to a cmd= script of the previous
            // camera.
            script = nullptr;
            continue;
        }
        if (!camera) {
            *error = token.key + "= before any camera=";
            return false;
        }
        if (!ApplyKey(state, *camera, script, token)) {
            *error = "bad " + token.key + "=" + token.value;
            return false;
        }
    }
    return true;
}

} // namespace korvan_double
