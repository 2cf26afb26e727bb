// Internal state of the camera double: configured cameras, their descriptors, and the hooks through
// which the streaming part (v4l2_stream.cpp) takes every non-extension-unit request of a camera.
#ifndef KORVAN_TESTS_DOUBLE_INTERNAL_H
#define KORVAN_TESTS_DOUBLE_INTERNAL_H

#include "double/camera_double.h"
#include "double/v4l2_stream.h"

#include <poll.h>
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// The interposed libc names and the control interface are all the double exports.
#define KORVAN_DOUBLE_EXPORT __attribute__((visibility("default")))

namespace korvan_double {

constexpr int kMaxCameras = 32;

// One scripted status answer; `repeat` answers in a row.
struct Answer {
    uint8_t state = 0;
    uint8_t code = 0;
    uint32_t repeat = 1;
};

// How a command's status selector answers, and the words a get returns.
struct CommandScript {
    std::vector<Answer> answers; // empty: done at the first poll
    std::vector<uint16_t> values;
    bool hasAnswers = false;
    bool hasValues = false;
};

enum class TransactionKind { None, Get, Set, Run };

// The command request last written, and how far its answers have been read.
struct Transaction {
    TransactionKind kind = TransactionKind::None;
    uint16_t commandId = 0;
    uint16_t dataLength = 0;
    uint16_t parameter = 0;
    size_t answerItem = 0;
    uint32_t answeredInItem = 0;
};

// What a configuration describes; "camera=N" on a forgotten camera starts again from these defaults.
struct CameraSettings {
    // Identity: what sysfs shows, and what the information block reports.
    uint16_t sysVendor = 0;
    uint16_t sysProduct = 0x2301;
    std::string productName = "Thermal Camera";
    bool sysfs = true;
    uint16_t infoVendor = 0;
    uint16_t infoProduct = 0x2301;
    uint16_t release = 0x0100;
    uint16_t firmware = 0x0100;
    uint16_t serial[4] = {};
    uint8_t infoFlags = 0;

    uint8_t activity = 1;
    uint16_t config = 0;
    uint8_t clock[8] = {};
    unsigned int clockWrites = 0;

    // Presence.
    bool present = true;
    int64_t appearAtMs = -1; // while absent: monotonic time it comes back, -1 never
    int reconnectDelayMs = 1500;

    // Faults.
    int openErrno = 0;
    unsigned int eintrCount = 0;
    std::map<uint8_t, int> selectorErrno;

    // Sensor commands.
    CommandScript defaultScript;
    std::map<uint16_t, CommandScript> commands;
    Transaction pending;
};

struct CameraState : CameraSettings {
    int index = 0;
    bool configured = false;
    // Bumped at every unplug: a descriptor opened before it stays dead after the camera comes back.
    uint32_t generation = 0;
    unsigned int openFds = 0;
    unsigned int opens = 0;

    StreamState stream;
};

// A device-file descriptor handed out by the double; the inode tells a reused number apart.
struct FdBinding {
    int camera = 0;
    uint32_t generation = 0;
    ino_t inode = 0;
};

struct DoubleState {
    std::mutex mutex;
    std::map<int, CameraState> cameras;
    std::map<int, FdBinding> fds;
    std::vector<korvan_double_xu_record> log;
    std::string lastError;
};

// The one state of the process, read from KORVAN_DOUBLE_CONFIG on first use. Never destroyed.
DoubleState& State();

// The real libc functions behind the interposers; the streaming part calls these, never the
// interposed names, so that it does not re-enter the double.
struct RealCalls {
    int (*open)(const char*, int, ...);
    int (*close)(int);
    int (*ioctl)(int, unsigned long, ...);
    void* (*mmap)(void*, size_t, int, int, int, off_t);
    int (*munmap)(void*, size_t);
    int (*poll)(struct pollfd*, nfds_t, int);
};
const RealCalls& Real();

int64_t NowMs(); // monotonic clock

// The rest runs with State().mutex held.

// Applies configuration text; false with `error` set at the first bad token.
bool ApplyConfig(DoubleState& state, const std::string& text, std::string* error);
// Camera N when configured and plugged in now (absent cameras come back here when their time came).
CameraState* PresentCamera(DoubleState& state, int index);
// Descriptor bookkeeping; AnyCameraFd() needs no lock and lets unrelated calls skip the double.
void BindFd(DoubleState& state, CameraState& camera, int fd);
void UnbindFd(DoubleState& state, int fd);
bool AnyCameraFd();
// The camera behind a descriptor of the double; null for any other descriptor. `live` tells whether
// the camera is still the one the descriptor was opened on (false after an unplug).
CameraState* CameraForFd(DoubleState& state, int fd, bool* live);
// The camera leaves the bus: device file and sysfs entry vanish, its descriptors die. It comes back
// after reappearAfterMs, never when negative.
void Unplug(DoubleState& state, CameraState& camera, int reappearAfterMs);
// Answers one UVCIOC_CTRL_QUERY on a live camera; 0 or an errno.
int XuQuery(DoubleState& state, CameraState& camera, void* query);

} // namespace korvan_double

// Streaming hooks, defined by the streaming part. All but poll run with State().mutex held.
// Every ioctl other than UVCIOC_CTRL_QUERY on a live camera descriptor: 0 or an errno.
int korvan_double_v4l2_ioctl(korvan_double::CameraState& camera, unsigned long request, void* arg);
// mmap of a camera descriptor: the mapping, or MAP_FAILED with errno set.
void* korvan_double_v4l2_mmap(korvan_double::CameraState& camera, void* addr, size_t length, int prot, int flags,
                              int fd, off_t offset);
// Every munmap: true when the range is a camera mapping, with munmap's result in *result.
bool korvan_double_v4l2_munmap(void* addr, size_t length, int* result);
// poll over a set holding at least one camera descriptor; runs WITHOUT the lock.
int korvan_double_v4l2_poll(struct pollfd* fds, nfds_t nfds, int timeout);
// A camera descriptor is being closed.
void korvan_double_v4l2_close(korvan_double::CameraState& camera, int fd);
// The camera has just been unplugged (wake pollers, fail streaming).
void korvan_double_v4l2_unplugged(korvan_double::CameraState& camera);
// A configuration key the double does not know; false if the streaming part does not know it either.
bool korvan_double_v4l2_configure(korvan_double::CameraState& camera, const std::string& key,
                                  const std::string& value);

#endif // KORVAN_TESTS_DOUBLE_INTERNAL_H
