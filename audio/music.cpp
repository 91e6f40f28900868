/*
 * Creates the music objects, loads audio files into segments and plays them. `playSound` and
 * `playSong` take the same path: set the search directory, load, then download and play; they
 * differ in the flags and the repeat count. They share `music.segment`, which every successful
 * load replaces. Creation stops at the first object the later steps cannot do without, and the
 * other functions test the pointers they need, which is how a partly created state stays usable.
 */
#include "audio/music.h"

#include "console/commands.h"
#include "console/console_buffer.h"
#include "input/keyboard_mouse.h"
#include "log/boot_log.h"
#include "log/tell_user.h"

Music music;

namespace {

// Given to both `InitAudio` and `CreateStandardAudioPath`, so that the performance and its path
// have the same number of channels.
constexpr uint32_t performance_channels = 64;

template <typename Object>
void release(Object*& object) {
    if (object != nullptr)
        object->Release();
    object = nullptr;
}

// Makes `loaded` the current segment, giving up the one it replaces.
void replaceSegment(IDirectMusicSegment8* loaded) {
    // `loaded` must carry a reference of its own, which passes to `music.segment`. That also
    // covers a loader that returns the cached object already held here: the release drops the old
    // reference and the new one keeps the object alive. A null `loaded` just empties the field.
    release(music.segment);
    music.segment = loaded;
}

void downloadAndPlay(uint32_t flags) {
    if (music.performance == nullptr || music.segment == nullptr)
        return;
    // The download hands the segment's instrument data to the performance, so it has to come
    // before playing.
    music.segment->Download(music.performance);
    // A null `music.path` selects the performance's default path, the stereo one requested in
    // `InitAudio`; a failed `CreateStandardAudioPath` thus does not prevent playing.
    music.performance->PlaySegmentEx(music.segment, flags, 0, music.path);
}

} // namespace

const char* audioErrorText(int32_t status) {
    switch (status) {
    case E_NOINTERFACE:
        return "No interface";
    case E_POINTER:
        return "Invalid pointer passed to function";
    case E_FAIL:
        return "Unsuccessful";
    case REGDB_E_CLASSNOTREG:
        return "Object class is not registered";
    case E_OUTOFMEMORY:
        return "Insufficient memory";
    case E_INVALIDARG:
        return "Invalid argument supplied";
    case DSERR_PRIOLEVELNEEDED:
        return "Function doesn't have correct priority levels";
    case DSERR_BUFFERLOST:
        return "Buffer memory lost";
    case DSERR_UNINITIALIZED:
        return "Audio hasn't been initialised";
    case DMUS_E_ALREADY_INITED:
        return "Audio already initialised";
    case DMUS_E_LOADER_BADPATH:
        return "Bad path";
    default:
        return "FAILED";
    }
}

void createDirectMusic() {
    boot_log << "createDirectMusic()" << logEnd;

    boot_log << "createDirectMusic: CoCreateInstance(CLSID_DirectMusicLoader)" << logEnd;
    // Without a loader nothing can be loaded, so the performance is not even attempted and stays
    // null.
    if (platform::createMusicLoader(&music.loader) < 0) {
        music.loader = nullptr;
        return;
    }
    music.loader->EnableCache(true);

    boot_log << "createDirectMusic: CoCreateInstance(CLSID_DirectMusicPerformance)" << logEnd;
    if (platform::createMusicPerformance(&music.performance) < 0) {
        music.performance = nullptr;
        return;
    }

    boot_log << "createDirectMusic: InitAudio()" << logEnd;
    const HRESULT status = music.performance->InitAudio(main_window, DMUS_APATH_DYNAMIC_STEREO,
                                                        performance_channels, DMUS_AUDIOF_ALL);
    // The performance is kept here, unlike after a failed creation, so `destroyDirectMusic` still
    // stops, closes and releases it. The path stays null, which makes `stopSong` answer E_POINTER.
    if (status < 0) {
        boot_log << "createDirectMusic: InitAudio() " << audioErrorText(status) << logEnd;
        tellUser(std::string("no audio device (") + audioErrorText(status) + "): running silent");
        return;
    }

    boot_log << "createDirectMusic: CreateStandardAudioPath()" << logEnd;
    if (music.performance->CreateStandardAudioPath(DMUS_APATH_DYNAMIC_3D, performance_channels, true,
                                                   &music.path) < 0)
        music.path = nullptr;

    setAudioSearchDirectory();
}

// Releases the users before what they use: segment and path first, then the performance, and the
// loader last. Each step tolerates an object that was never created, though its log line is
// written all the same.
void destroyDirectMusic() {
    boot_log << "destroyDirectMusic()" << logEnd;
    boot_log << "destroyDirectMusic: segment->Release()" << logEnd;
    release(music.segment);
    boot_log << "destroyDirectMusic: path->Release()" << logEnd;
    release(music.path);
    boot_log << "destroyDirectMusic: performance->Release()" << logEnd;
    if (music.performance != nullptr) {
        // A null segment stops everything that is playing. `CloseDown` must follow before the last
        // reference to the performance is released.
        music.performance->Stop(0, 0);
        music.performance->CloseDown();
    }
    release(music.performance);
    boot_log << "destroyDirectMusic: loader->Release()" << logEnd;
    release(music.loader);
}

bool setAudioSearchDirectory() {
    if (music.loader == nullptr)
        return false;
    return music.loader->SetSearchDirectory(resource_directory.c_str()) >= 0;
}

bool loadAudio(const std::string& name) {
    if (music.loader == nullptr)
        return false;
    IDirectMusicSegment8* loaded = nullptr;
    const HRESULT status = music.loader->LoadObjectFromFile(name.c_str(), &loaded);
    // Success needs both a good status and a segment. A status of 0 with a null segment counts as
    // a failure and is logged as "FAILED", the text for codes not in the table.
    if (status >= 0 && loaded != nullptr) {
        replaceSegment(loaded);
        return true;
    }
    boot_log << "loadAudio(): " << name << ": " << audioErrorText(status) << logEnd;
    return false;
}

bool loadAudioFile(const char* name) {
    if (!setAudioSearchDirectory())
        return false;
    return loadAudio(name);
}

// Clears only the loader's cache; the segment in `music.segment` is held by its own reference and
// remains.
int32_t clearAudioCache() {
    if (music.loader == nullptr)
        return E_POINTER;
    return music.loader->ClearCache();
}

void playSound(const char* name) {
    // The result is ignored, unlike in `loadAudioFile`: a refused directory does not end the call,
    // and the load itself decides whether there is something to play.
    setAudioSearchDirectory();
    if (!loadAudio(name))
        return;
    downloadAndPlay(DMUS_SEGF_SECONDARY);
}

void playSong(const char* name) {
    setAudioSearchDirectory();
    if (!loadAudio(name))
        return;
    // The repeat count is set before playing starts, as it belongs to the segment being started.
    // `loadAudio` returned true, so `music.segment` is not null here.
    music.segment->SetRepeats(DMUS_SEG_REPEAT_INFINITE);
    downloadAndPlay(DMUS_SEGF_DEFAULT);
}

int32_t stopSong() {
    if (music.path == nullptr || music.performance == nullptr)
        return E_POINTER;
    IDirectMusicSegment8* song = nullptr;
    music.path->GetObjectInPath(DMUS_PCHANNEL_ALL, DMUS_PATH_PRIMARY_BUFFER, 0, 0, &song);
    replaceSegment(song);
    return music.performance->StopEx(music.segment, 0, 0);
}

void playsoundCommand(ArgList* args) {
    if (args->empty()) {
        consolePrint("playsound: Plays an audio file.");
        consolePrint("Usage: \"playsound <file>\"");
        return;
    }
    // Only the first argument is used; further ones are ignored.
    playSound((*args)[0].c_str());
}

void playsongCommand(ArgList* args) {
    if (args->empty()) {
        consolePrint("playsong: Loops an audio file.");
        consolePrint("Usage: \"playsong <file>\"");
        return;
    }
    playSong((*args)[0].c_str());
}

// The status of the stop is dropped, so the console shows nothing when there was no audio path.
void stopsongCommand(ArgList*) {
    stopSong();
}

void registerMusicCommands() {
    registerCommand("playsound", playsoundCommand);
    registerCommand("playsong", playsongCommand);
    registerCommand("stopsong", stopsongCommand);
}
