/* Control interface of the camera double, the LD_PRELOAD library that stands in for the kernel side of
 * the cameras (device files, sysfs identity, extension unit 4 and, later, streaming).
 *
 * Configuration text (the environment variable KORVAN_DOUBLE_CONFIG holds it, or "@path" of a file that
 * holds it; korvan_double_configure() and korvan_double_apply() take the same text). Tokens "key=value"
 * are separated by blanks, ';' or new lines; '#' starts a comment; a value may be double-quoted.
 * Numbers are decimal or 0x-hexadecimal. "camera=N" (0 to 31) selects camera N, creating it with the
 * defaults; the keys after it describe that camera:
 *   vendor, product       IDs in sysfs and in the information block (default: the maker ID, 0x2301)
 *   info_vendor, info_product   only the IDs the information block reports
 *   name                  sysfs product string (default "Thermal Camera"); \xHH is the byte HH
 *   release, firmware     information block words (default 0x0100 each)
 *   serial=W0,W1,W2,W3    serial words (default N+1,0,0,0); flags  the flags byte (default 0)
 *   activity, config      activity byte (default 1) and configuration word (default 0)
 *   present=0|1           plugged in now; appear_after=MS  unplugged now, plugged in MS ms later
 *   sysfs=0|1             whether the sysfs entry exists while the camera is plugged in
 *   reconnect_delay=MS|never   how long a reconnect request (configuration bit 15) keeps it away
 *   open_errno=E          opening the device file fails with E (EBUSY, EACCES, ... or a number; 0 = none)
 *   eintr=N               the next N ioctls on the camera fail with EINTR before reaching it
 *   fail=SEL:E            every query of extension-unit selector SEL fails with E (E 0 removes it)
 *   cmd=ID                selects the sensor command ID for the two keys below (camera=N deselects it)
 *   answers=LIST          status answers of each transaction, in order, the last one repeating:
 *                         done | busy | busy:N | fw:CODE | sensor:CODE | raw:STATE:CODE
 *   values=W,...          words a get answers (a set stores its words here too)
 * answers and values given before any cmd= apply to every command without a script of its own.
 * Unknown keys go to the streaming part of the double.
 *
 * KORVAN_DOUBLE_XU_LOG, when set, names a file to which every extension-unit query is appended as one
 * line "camera=N selector=S query=Q size=Z error=E data=HEX", for tests of programs run as processes.
 */
#ifndef KORVAN_TESTS_CAMERA_DOUBLE_H
#define KORVAN_TESTS_CAMERA_DOUBLE_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One extension-unit query that reached a camera. */
struct korvan_double_xu_record {
    int camera;             /* N of /dev/videoN */
    unsigned char unit;
    unsigned char selector;
    unsigned char query;    /* 0x01 set-current (write), 0x81 get-current (read) */
    unsigned short size;
    unsigned char data[64]; /* the first min(size, 64) bytes written, or returned by a successful read */
    int error;              /* 0, or the errno the query failed with */
};

/* What a camera went through so far. */
struct korvan_double_camera_status {
    int configured;
    int present;
    unsigned short config;  /* configuration word, without the reconnect bit */
    unsigned int openFds;   /* device-file descriptors open now */
    unsigned int opens;     /* successful opens so far */
    unsigned int clockWrites;
    unsigned char clock[8]; /* the last clock block written */
};

/* Forget every camera and the query log, then apply text; 0, or -1 for a bad text. */
int korvan_double_configure(const char* text);
/* Amend the configuration with text; 0, or -1 for a bad text (what was read before the fault stays). */
int korvan_double_apply(const char* text);
/* The reason of the last -1 from configure or apply. */
const char* korvan_double_last_error(void);
/* Unplug camera N now; it comes back after reappearAfterMs ms, never when negative. 0, or -1 if unknown. */
int korvan_double_unplug(int camera, int reappearAfterMs);
size_t korvan_double_xu_log_size(void);
/* Copies entry i of the query log; 0, or -1 when there is no such entry. */
int korvan_double_xu_log_get(size_t i, struct korvan_double_xu_record* out);
void korvan_double_xu_log_clear(void);
/* 0, or -1 when camera N was never configured. */
int korvan_double_camera_get(int camera, struct korvan_double_camera_status* out);

#ifdef __cplusplus
} /* extern "C" */

#include <dlfcn.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace korvan::testing {

// Reaches the preloaded double from a test: the functions are looked up at run time, so tests link
// nothing of the double and fail clearly when it is not preloaded.
class CameraDouble {
public:
    static bool Loaded() { return dlsym(RTLD_DEFAULT, "korvan_double_configure") != nullptr; }

    static void Configure(const std::string& text) { Check(Fn<decltype(&korvan_double_configure)>("korvan_double_configure")(text.c_str())); }
    static void Apply(const std::string& text) { Check(Fn<decltype(&korvan_double_apply)>("korvan_double_apply")(text.c_str())); }
    static void Unplug(int camera, int reappearAfterMs)
    {
        Fn<decltype(&korvan_double_unplug)>("korvan_double_unplug")(camera, reappearAfterMs);
    }

    static std::vector<korvan_double_xu_record> Log()
    {
        std::vector<korvan_double_xu_record> log(Fn<decltype(&korvan_double_xu_log_size)>("korvan_double_xu_log_size")());
        auto get = Fn<decltype(&korvan_double_xu_log_get)>("korvan_double_xu_log_get");
        for (size_t i = 0; i < log.size(); ++i)
            get(i, &log[i]);
        return log;
    }

    static void ClearLog() { Fn<decltype(&korvan_double_xu_log_clear)>("korvan_double_xu_log_clear")(); }

    static struct korvan_double_camera_status Status(int camera)
    {
        struct korvan_double_camera_status status{};
        Fn<decltype(&korvan_double_camera_get)>("korvan_double_camera_get")(camera, &status);
        return status;
    }

private:
    template <typename F>
    static F Fn(const char* name)
    {
        void* symbol = dlsym(RTLD_DEFAULT, name);
        if (!symbol)
            throw std::runtime_error("the camera double is not preloaded");
        return reinterpret_cast<F>(symbol);
    }

    static void Check(int result)
    {
        if (result != 0)
            throw std::runtime_error(std::string("camera double: ") +
                                     Fn<decltype(&korvan_double_last_error)>("korvan_double_last_error")());
    }
};

} // namespace korvan::testing
#endif /* __cplusplus */

#endif /* KORVAN_TESTS_CAMERA_DOUBLE_H */
