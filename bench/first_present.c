/* first_present.so: preloaded (LD_PRELOAD) into a program that presents with
 * SDL2 and OpenGL, it notes when the program presented its first frame, so that
 * start-up can be timed from outside without touching the program.
 *
 * ORVEN_BENCH_MARKS=<file>: lines are appended to the file, each with one
 * write, times in nanoseconds of CLOCK_MONOTONIC (the clock a driver reads as
 * time.monotonic_ns() just before it starts the program):
 *   "present T"     when the first SDL_GL_SwapWindow has returned;
 *   "box SHOWN GONE" for every SDL_ShowMessageBox, from its call to its answer
 *                   (the user's time, not the program's; ORVEN shows its boxes
 *                   in a child process, whose lines land in the same file).
 * ORVEN_BENCH_CLOSE=1: after the first present an SDL_QUIT event is pushed, as
 * closing the window would, for a program that runs on until it is closed.
 * ORVEN_BENCH_PRESENTS=<file>: the time every SDL_GL_SwapWindow returned is
 * kept in memory and written to the file as the program exits, one
 * "frame T" line each, oldest first (the frame loop pays for no write).
 */
#define _GNU_SOURCE
#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static long long now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

static long long* presents;
static size_t present_count, present_room;

static void keepPresent(long long when) {
    if (present_count == present_room) {
        const size_t room = present_room != 0 ? 2 * present_room : 4096;
        long long* grown = realloc(presents, room * sizeof *presents);
        if (grown == NULL)
            return;
        presents = grown;
        present_room = room;
    }
    presents[present_count++] = when;
}

__attribute__((destructor)) static void writePresents(void) {
    const char* file = getenv("ORVEN_BENCH_PRESENTS");
    if (file == NULL || file[0] == '\0' || present_count == 0)
        return;
    FILE* out = fopen(file, "w");
    if (out == NULL)
        return;
    for (size_t i = 0; i < present_count; ++i)
        fprintf(out, "frame %lld\n", presents[i]);
    fclose(out);
}

static void mark(const char* line) {
    const char* file = getenv("ORVEN_BENCH_MARKS");
    if (file == NULL || file[0] == '\0')
        return;
    const int fd = open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    const ssize_t written = write(fd, line, strlen(line));
    (void)written;
    close(fd);
}

void SDL_GL_SwapWindow(SDL_Window* window) {
    static void (*real)(SDL_Window*);
    static int presented;
    if (real == NULL)
        real = (void (*)(SDL_Window*))dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
    real(window);
    static int keep = -1;
    if (keep < 0) {
        const char* file = getenv("ORVEN_BENCH_PRESENTS");
        keep = file != NULL && file[0] != '\0';
    }
    if (keep)
        keepPresent(now());
    if (presented++ != 0)
        return;
    char line[64];
    snprintf(line, sizeof line, "present %lld\n", now());
    mark(line);
    const char* close_it = getenv("ORVEN_BENCH_CLOSE");
    if (close_it != NULL && strcmp(close_it, "1") == 0) {
        SDL_Event quit;
        memset(&quit, 0, sizeof quit);
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
    }
}

int SDL_ShowMessageBox(const SDL_MessageBoxData* data, int* button) {
    static int (*real)(const SDL_MessageBoxData*, int*);
    if (real == NULL)
        real = (int (*)(const SDL_MessageBoxData*, int*))dlsym(RTLD_NEXT, "SDL_ShowMessageBox");
    const long long shown = now();
    const int result = real(data, button);
    char line[64];
    snprintf(line, sizeof line, "box %lld %lld\n", shown, now());
    mark(line);
    return result;
}
