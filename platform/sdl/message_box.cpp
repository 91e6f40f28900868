// Message boxes on SDL2, shown by a child process of their own.
//
// SDL's box keeps the thread inside its own wait until a button is pressed, so a
// quit signal could not end it. A child in a process group of its own shows the
// box and sends back the answer through a pipe; the program waits for the answer
// or a quit signal, and on a quit signal takes the box down with the whole group
// (SDL shows an X11 box from a further child of its own).
#include "platform/message_box.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL.h>

#include "platform/posix/quit_wait.h"
#include "platform/signals.h"
#include "platform/system.h"

namespace {

int showBox(const char* text, const char* caption, unsigned flags) {
    const bool ok_cancel = (flags & MB_OKCANCEL) != 0;
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDOK, "OK"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDCANCEL, "Cancel"},
    };
    SDL_MessageBoxData box{};
    box.flags = (flags & MB_ICONERROR) != 0 ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    box.title = caption;
    box.message = text;
    box.numbuttons = ok_cancel ? 2 : 1;
    box.buttons = buttons;
    int pressed = -1;
    if (SDL_ShowMessageBox(&box, &pressed) < 0)
        return 0;
    // A box closed without a button answers as Cancel would.
    if (pressed < 0)
        return ok_cancel ? IDCANCEL : IDOK;
    return pressed;
}

void reap(pid_t child) {
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
}

} // namespace

int platform::messageBox(WindowHandle, const char* text, const char* caption, unsigned flags) {
    const int refused = (flags & MB_OKCANCEL) != 0 ? IDCANCEL : IDOK;
    if (platform::quitSignalled())
        return refused;
    // No box can be shown: answer as the failed box would, without a child.
    if (!platform::hasDisplay())
        return 0;
    int answer_pipe[2];
    if (pipe2(answer_pipe, O_CLOEXEC) != 0)
        return showBox(text, caption, flags);
    const pid_t child = fork();
    if (child < 0) {
        close(answer_pipe[0]);
        close(answer_pipe[1]);
        return showBox(text, caption, flags);
    }
    if (child == 0) {
        setpgid(0, 0);
        posix::restoreDefaultSignals();
        close(answer_pipe[0]);
        const int answer = showBox(text, caption, flags);
        [[maybe_unused]] const ssize_t written = write(answer_pipe[1], &answer, sizeof answer);
        _exit(0); // no exit handlers: they are the program's, not the box's
    }
    setpgid(child, child); // set on both sides, so the group exists before either goes on
    close(answer_pipe[1]);

    int answer = 0;
    if (posix::waitReadableUnlessQuit(answer_pipe[0])) {
        if (read(answer_pipe[0], &answer, sizeof answer) != static_cast<ssize_t>(sizeof answer))
            answer = 0; // the child died without answering: no box could be shown
    } else {
        if (kill(-child, SIGKILL) != 0)
            kill(child, SIGKILL); // no group of its own: at least the wait ends
        answer = refused;
    }
    close(answer_pipe[0]);
    reap(child);
    return answer;
}
