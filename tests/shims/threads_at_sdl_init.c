/* threads_at_sdl_init.so: preloaded into a program (LD_PRELOAD), it notes how
 * many threads the process has when SDL_Init is first called.
 *
 * ORVEN_THREADS_AT_SDL_INIT=<file>: the count is written there, as one line.
 * SDL's start may fork a helper (its D-Bus connection, when there is no
 * session bus); a child forked while another thread holds a lock that the
 * child then needs waits for it for ever, and the program for the child. So
 * SDL is to start while the program has one thread.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

static int threads(void) {
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == NULL)
        return -1;
    int count = 0;
    for (struct dirent* entry; (entry = readdir(tasks)) != NULL;)
        if (entry->d_name[0] != '.')
            ++count;
    closedir(tasks);
    return count;
}

int SDL_Init(unsigned int flags) {
    static int (*real)(unsigned int);
    static int noted;
    if (real == NULL)
        real = (int (*)(unsigned int))dlsym(RTLD_NEXT, "SDL_Init");
    const char* file = getenv("ORVEN_THREADS_AT_SDL_INIT");
    if (!noted && file != NULL && file[0] != '\0') {
        noted = 1;
        FILE* out = fopen(file, "w");
        if (out != NULL) {
            fprintf(out, "%d\n", threads());
            fclose(out);
        }
    }
    return real(flags);
}
