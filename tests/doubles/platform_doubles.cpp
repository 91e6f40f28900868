// Test doubles for platform/*.h: deterministic, recording, and steerable.
#include "doubles/platform_doubles.h"

#include "platform/clock.h"
#include "platform/control.h"
#include "platform/directory.h"
#include "platform/file_watch.h"
#include "platform/message_box.h"
#include "platform/system.h"

#include <sys/stat.h>
#include <unistd.h>

namespace doubles {
std::deque<int> message_box_answers;
std::vector<std::string> message_boxes_shown;
std::deque<Message> posted_messages;
int64_t clock_counter = 0;

void reset() {
    message_box_answers.clear();
    message_boxes_shown.clear();
    posted_messages.clear();
    clock_counter = 0;
}
} // namespace doubles

int platform::messageBox(WindowHandle, const char*, const char* caption, unsigned) {
    // Recorded even when no answer is queued; the box text is not kept, just its caption.
    doubles::message_boxes_shown.push_back(caption);
    if (doubles::message_box_answers.empty())
        return IDOK;
    const int answer = doubles::message_box_answers.front();
    doubles::message_box_answers.pop_front();
    return answer;
}

void platform::runHeadless() {}
void platform::initialise() {}
void platform::uninitialise() {}
bool platform::hasDisplay() {
    return true;
}

int64_t platform::performanceFrequency() {
    // Counts are nanoseconds, one thousand million a second; performanceCounter scales the
    // millisecond clock to match, so 5 ms reads as 5000000.
    return 1000000000;
}
int64_t platform::performanceCounter() {
    return doubles::clock_counter * 1000000;
}
// Sleeping moves the clock on to the whole millisecond at or after the deadline.
void platform::sleepUntil(int64_t counter) {
    // Rounds up, so the counter is not short of the deadline afterwards: 2000001 gives 3 ms, while
    // 2000000 gives exactly 2. A deadline already reached leaves the clock alone, so sleeping
    // cannot turn it back.
    if (counter > performanceCounter())
        doubles::clock_counter = (counter + 999999) / 1000000;
}

std::string platform::currentDirectory() {
    char buffer[4096];
    // getcwd gives null when it fails, a path too long for the buffer included; the caller then
    // gets an empty string.
    return getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
}
bool platform::isDirectory(const std::string& path) {
    struct stat status {};
    // The mode is read only once stat succeeds, so a missing path is simply not a directory. stat
    // follows symbolic links, so a link to a directory counts as one.
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool platform::registerWindowClass(const char*, WindowProc) {
    return true;
}
void platform::unregisterWindowClass(const char*) {}
WindowHandle platform::createWindow(const char*, const char*, int, int, int, int) {
    return nullptr;
}
void platform::paintWindow(WindowHandle) {}
// An empty queue answers with the quit message, so a main loop under test ends
// once it has handled what was posted.
bool platform::peekMessage() {
    return true;
}
Message platform::getMessage() {
    // This quit carries exit code 0 and is not queued, so a further call on an empty queue gets
    // another.
    if (doubles::posted_messages.empty())
        return Message{nullptr, WM_QUIT, 0, 0};
    // Copied out before pop_front, which destroys the element.
    Message message = doubles::posted_messages.front();
    doubles::posted_messages.pop_front();
    return message;
}
intptr_t platform::dispatchMessage(const Message&) {
    return 0;
}
intptr_t platform::defWindowProc(WindowHandle, uint32_t, uintptr_t, intptr_t) {
    return 0;
}
void platform::postQuitMessage(int exit_code) {
    // Goes to the back, so messages posted earlier are still handed out first; the exit code
    // travels in the wparam place.
    doubles::posted_messages.push_back(Message{nullptr, WM_QUIT, static_cast<uintptr_t>(exit_code), 0});
}
void platform::postMessage(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    doubles::posted_messages.push_back(Message{window, message, wparam, lparam});
}

// No tool reaches the logic under test, and no file it watches changes.
bool platform::openControlSocket(const std::string&, std::string& failure) {
    failure = "no control socket in a test";
    return false;
}
void platform::closeControlSocket() {}
std::string platform::controlSocketPath() {
    return {};
}
std::vector<platform::ControlRequest> platform::pollControlSocket() {
    return {};
}
void platform::answerControlRequest(int, const std::vector<std::string>&) {}
bool platform::sendControlLine(const std::string&, int64_t, const std::string&, std::string&,
                               std::string& failure) {
    // Only the reason is filled in; the other output string is left as it was.
    failure = "no control socket in a test";
    return false;
}
bool platform::watchFile(const std::string&, std::string& failure) {
    failure = "no file watch in a test";
    return false;
}
void platform::stopWatchingFile() {}
platform::FileChange platform::takeFileChange() {
    return FileChange::none;
}
