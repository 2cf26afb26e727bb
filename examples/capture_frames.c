/* Captures N frames from a camera and prints, for each, its number, its size and the camera's
 * running time from the telemetry. Usage: capture_frames [/dev/videoN] [N] */
#include <korvan.h>

#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

struct Capture {
    atomic_uint frames;
    unsigned int wanted;
    unsigned int imageBytes; /* the telemetry starts right after the image */
};

/* Runs on the capture thread; the frame is valid until it returns. */
static void OnFrame(_KrDev* handle, unsigned char* frame, unsigned int length, void* userData)
{
    struct Capture* capture = userData;
    (void)handle;
    unsigned int number = atomic_fetch_add(&capture->frames, 1) + 1;
    if (number > capture->wanted)
        return;
    /* TIME: two big-endian words at byte 2 of the telemetry, the low-order word first. */
    const unsigned char* t = frame + capture->imageBytes + 2;
    unsigned long time = ((unsigned long)((t[2] << 8) | t[3]) << 16) | (unsigned long)((t[0] << 8) | t[1]);
    printf("frame %u: %u bytes, camera time %lu ms\n", number, length, time);
    fflush(stdout);
}

int main(int argc, char** argv)
{
    const char* path = argc > 1 ? argv[1] : "/dev/video0";
    struct Capture capture = {0, argc > 2 ? (unsigned int)atoi(argv[2]) : 10, 0};
    _KrDev* camera = NULL;
    unsigned int hostError = 0;
    unsigned int status = KrLib_GetDeviceByDeviceFile(path, &camera, &hostError);
    if (status != KR_STATUS_OK) {
        fprintf(stderr, "cannot open %s: %s\n", path, KrLib_GetErrorMessage(status));
        return 1;
    }
    capture.imageBytes = 2u * KrLib_GetFrameWidth(camera) * KrLib_GetFrameHeight(camera);

    status = KrLib_CaptureSetup(camera, 0, OnFrame, &capture);
    if (status == KR_STATUS_OK)
        status = KrLib_CaptureStart(camera);
    while (status == KR_STATUS_OK && atomic_load(&capture.frames) < capture.wanted) {
        if (KrLib_GetDisconnected(camera)) {
            fprintf(stderr, "the camera was lost\n");
            break;
        }
        struct timespec pause = {0, 10 * 1000 * 1000};
        nanosleep(&pause, NULL);
    }
    if (status != KR_STATUS_OK)
        fprintf(stderr, "capture failed: %s\n", KrLib_GetErrorMessage(status));
    KrLib_CaptureStop(camera);
    KrLib_Release(camera);
    return status == KR_STATUS_OK && atomic_load(&capture.frames) >= capture.wanted ? 0 : 1;
}
