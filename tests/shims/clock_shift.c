/* clock_shift.so: preloaded into a program (LD_PRELOAD), it makes the system's
 * uptime clocks read as if the program had been running for a long time.
 *
 * ORVEN_CLOCK_SHIFT=<seconds>: from the moment the program's main() is entered,
 * CLOCK_MONOTONIC, CLOCK_MONOTONIC_RAW, CLOCK_MONOTONIC_COARSE and
 * CLOCK_BOOTTIME read that many seconds later than the real clocks. Readings
 * taken before main (static initialisation, where ORVEN takes its clock's
 * zero) stay true, so main finds itself <seconds> into the program's run. What
 * starts measuring later (SDL's ticks, GLib, GStreamer) sees a steady clock.
 * clock_nanosleep to an absolute time on a shifted clock is shifted back, so
 * it ends when it would have; other absolute waits (condition variables,
 * timerfd) are left as they are.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <time.h>

typedef int (*main_fn)(int, char**, char**);
typedef int (*start_main_fn)(main_fn, int, char**, void (*)(void), void (*)(void), void (*)(void), void*);
typedef int (*gettime_fn)(clockid_t, struct timespec*);
typedef int (*nanosleep_fn)(clockid_t, int, const struct timespec*, struct timespec*);

static main_fn real_main;
static long long shift; /* seconds; 0 until main is entered */

static void* next(const char* name) {
    return dlsym(RTLD_NEXT, name);
}

static int shifted(clockid_t clock) {
    return clock == CLOCK_MONOTONIC || clock == CLOCK_MONOTONIC_RAW || clock == CLOCK_MONOTONIC_COARSE ||
           clock == CLOCK_BOOTTIME;
}

static int shifted_main(int argc, char** argv, char** env) {
    const char* text = getenv("ORVEN_CLOCK_SHIFT");
    const long long seconds = text != NULL ? atoll(text) : 0;
    __atomic_store_n(&shift, seconds > 0 ? seconds : 0, __ATOMIC_SEQ_CST);
    return real_main(argc, argv, env);
}

int __libc_start_main(main_fn main, int argc, char** argv, void (*init)(void), void (*fini)(void),
                      void (*rtld_fini)(void), void* stack_end) {
    real_main = main;
    const start_main_fn real = (start_main_fn)next("__libc_start_main");
    return real(shifted_main, argc, argv, init, fini, rtld_fini, stack_end);
}

int clock_gettime(clockid_t clock, struct timespec* now) {
    static gettime_fn real;
    gettime_fn call = __atomic_load_n(&real, __ATOMIC_RELAXED);
    if (call == NULL) {
        call = (gettime_fn)next("clock_gettime");
        __atomic_store_n(&real, call, __ATOMIC_RELAXED);
    }
    const int result = call(clock, now);
    if (result == 0 && shifted(clock))
        now->tv_sec += __atomic_load_n(&shift, __ATOMIC_SEQ_CST);
    return result;
}

int clock_nanosleep(clockid_t clock, int flags, const struct timespec* until, struct timespec* remaining) {
    static nanosleep_fn real;
    nanosleep_fn call = __atomic_load_n(&real, __ATOMIC_RELAXED);
    if (call == NULL) {
        call = (nanosleep_fn)next("clock_nanosleep");
        __atomic_store_n(&real, call, __ATOMIC_RELAXED);
    }
    if (!(flags & TIMER_ABSTIME) || !shifted(clock) || until == NULL)
        return call(clock, flags, until, remaining);
    struct timespec real_until = *until;
    real_until.tv_sec -= __atomic_load_n(&shift, __ATOMIC_SEQ_CST);
    return call(clock, flags, &real_until, remaining);
}
