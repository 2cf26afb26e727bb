/* The C reference of the Python speed script: reads a recording frame by frame and makes each frame's
 * temperatures in kelvin as float, the loop `for frame in rec: frame.kelvin` does in Python.
 * Usage: korvan_kelvin_loop FILE; prints "frames N seconds S" (the loop alone). */
#include <korvan.h>

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static double Now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + t.tv_nsec / 1e9;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 1;
    }
    _KrDev* rec = NULL;
    if (KrLib_FileReadPassiveSetup(&rec, argv[1]) != KR_STATUS_OK || KrLib_CaptureStart(rec) != KR_STATUS_OK) {
        fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const unsigned int width = KrLib_GetFrameWidth(rec), height = KrLib_GetFrameHeight(rec);
    const unsigned int frameBytes = 2u * width * (height + KrLib_GetFooterLines(rec));
    const unsigned int pixels = width * height;
    unsigned char* frame = malloc(frameBytes);
    unsigned short* table = malloc(2u * pixels);
    float* kelvin = malloc(sizeof(float) * pixels);
    unsigned long frames = 0;
    double checksum = 0;
    const double start = Now();
    while (KrLib_FileReadPassiveNext(rec, frame, frameBytes) == KR_STATUS_OK && !KrLib_GetFileReadEOF(rec)) {
        if (KrLib_Decode(rec, frame, table, 2u * pixels, 0, 1) == KR_STATUS_OK) {
            const float scale = 1.0f / (float)KrLib_GetLastTempResolution(rec);
            for (unsigned int i = 0; i < pixels; ++i)
                kelvin[i] = (float)table[i] * scale;
            checksum += kelvin[pixels / 2];
        }
        KrLib_FinishDecode(rec);
        ++frames;
    }
    const double seconds = Now() - start;
    printf("frames %lu seconds %.6f checksum %.2f\n", frames, seconds, checksum);
    free(kelvin);
    free(table);
    free(frame);
    KrLib_Release(rec);
    return frames > 0 ? 0 : 1;
}
