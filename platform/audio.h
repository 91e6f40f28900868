// The audio engine: a loader that finds and caches audio files, and a
// performance that plays them.
//
// The objects keep the published names, constants and status codes of the
// music interfaces they follow, so audio/music.cpp reads like the design it
// implements. Every method returns a status: 0 (S_OK) or positive on success,
// negative on failure. Objects are reference counted; Release() gives up one
// reference, and an object lives while anyone (the caller, the loader's cache, a
// play that sounds) holds one. All calls come from one thread; the engine's own
// threads (decoding, mixing) never call back.
//
// Order of use: create the loader and the performance, initialise the
// performance's audio for the window, create the audio path, point the loader at
// a search directory, load segments, download and play them, stop, close the
// performance down, release everything.
//
// Files: WAV, OGG, FLAC, MP3 and MIDI (MIDI through the built-in synthesiser and
// the freepats instrument set). A name that is not absolute is taken relative to
// the search directory; the cache is keyed by the full path.
//
// A segment that repeats starts each pass at the end of the music before it:
// the end of a sampled file's audio (trailing silence is music too: a bar may
// end on a rest), the end of a MIDI file's last track. What the synthesiser
// renders past that end (notes ringing out, then silence) sounds under the
// next pass and does not delay it.
//
// Decoding a file can take a second and more (a MIDI file is synthesised
// whole); it runs off the caller's thread, and no call waits for it except
// CloseDown, which waits for the file being decoded.
#pragma once

#include <cstdint>

#include "orven/device.h" // HRESULT, E_FAIL
#include "platform/window_system.h"

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
inline constexpr HRESULT DSERR_PRIOLEVELNEEDED = static_cast<HRESULT>(0x88780046);
inline constexpr HRESULT DSERR_BUFFERLOST = static_cast<HRESULT>(0x88780096);
inline constexpr HRESULT DSERR_UNINITIALIZED = static_cast<HRESULT>(0x887800AA);
inline constexpr HRESULT DMUS_E_ALREADY_INITED = static_cast<HRESULT>(0x88781151);
inline constexpr HRESULT DMUS_E_LOADER_BADPATH = static_cast<HRESULT>(0x88781181);

// Audio path types.
inline constexpr uint32_t DMUS_APATH_DYNAMIC_3D = 6;
inline constexpr uint32_t DMUS_APATH_DYNAMIC_STEREO = 8;
// All audio features.
inline constexpr uint32_t DMUS_AUDIOF_ALL = 0x3F;
// Play flags: a secondary segment mixes over everything; the default is the
// primary segment, which replaces the primary segment before it.
inline constexpr uint32_t DMUS_SEGF_SECONDARY = 0x80;
inline constexpr uint32_t DMUS_SEGF_DEFAULT = 0x4000;
inline constexpr uint32_t DMUS_SEG_REPEAT_INFINITE = 0xFFFFFFFF;
// Object lookup in an audio path.
inline constexpr uint32_t DMUS_PCHANNEL_ALL = 0xFFFFFFFB;
inline constexpr uint32_t DMUS_PATH_PRIMARY_BUFFER = 0x8000;

class IDirectMusicPerformance8;

class IDirectMusicUnknown8 {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    virtual ~IDirectMusicUnknown8() = default;
};

// A loaded audio file.
class IDirectMusicSegment8 : public IDirectMusicUnknown8 {
public:
    // How many times the segment plays again after its first play;
    // DMUS_SEG_REPEAT_INFINITE for ever.
    virtual HRESULT SetRepeats(uint32_t repeats) = 0;
    // Prepares the segment's data for playing on the performance.
    virtual HRESULT Download(IDirectMusicPerformance8* performance) = 0;
};

// The route segments play on.
class IDirectMusicAudioPath8 : public IDirectMusicUnknown8 {
public:
    // At stage DMUS_PATH_PRIMARY_BUFFER gives the segment playing as the
    // primary segment on this path, or waiting to start as it (a new
    // reference), or E_NOINTERFACE and null when there is none.
    virtual HRESULT GetObjectInPath(uint32_t pchannel, uint32_t stage, uint32_t buffer, uint32_t index,
                                    IDirectMusicSegment8** object) = 0;
};

class IDirectMusicLoader8 : public IDirectMusicUnknown8 {
public:
    // With the cache on, a file loaded once is served from memory until the
    // cache is cleared.
    virtual HRESULT EnableCache(bool enable) = 0;
    // DMUS_E_LOADER_BADPATH for a directory that does not exist; the search
    // directory is then unchanged.
    virtual HRESULT SetSearchDirectory(const char* directory) = 0;
    // A new reference to the segment of the file: DMUS_E_LOADER_BADPATH when the
    // file cannot be found or read, E_FAIL when it is no audio the engine can
    // decode (with the performance's audio open, the file is checked here and
    // its decoding begins). `segment` is written only on success.
    virtual HRESULT LoadObjectFromFile(const char* file_name, IDirectMusicSegment8** segment) = 0;
    virtual HRESULT ClearCache() = 0;
};

class IDirectMusicPerformance8 : public IDirectMusicUnknown8 {
public:
    // Opens the audio output: DMUS_E_ALREADY_INITED when it is open already,
    // E_FAIL when there is no audio device to open.
    virtual HRESULT InitAudio(WindowHandle window, uint32_t default_path_type, uint32_t channels,
                              uint32_t flags) = 0;
    virtual HRESULT CreateStandardAudioPath(uint32_t type, uint32_t channels, bool activate,
                                            IDirectMusicAudioPath8** path) = 0;
    // Starts the segment as soon as possible, that is once it is decoded
    // (DMUS_SEGF_DEFAULT: the primary segment, which is the primary segment from
    // this call on; the one it replaces goes on sounding until the new one
    // starts. DMUS_SEGF_SECONDARY: mixed over everything). DSERR_UNINITIALIZED
    // before InitAudio has succeeded, E_FAIL for a file the engine cannot decode.
    virtual HRESULT PlaySegmentEx(IDirectMusicSegment8* segment, uint32_t flags, int64_t start_time,
                                  IDirectMusicAudioPath8* path) = 0;
    // Stops every play of the segment at once; E_POINTER for no segment.
    virtual HRESULT StopEx(IDirectMusicSegment8* segment, int64_t stop_time, uint32_t flags) = 0;
    // Stops everything at once.
    virtual HRESULT Stop(int64_t stop_time, uint32_t flags) = 0;
    // Closes the audio output once the file being decoded is done; the
    // performance plays nothing afterwards.
    virtual HRESULT CloseDown() = 0;
};

namespace platform {

// Each gives a new object, or a failure status and null.
HRESULT createMusicLoader(IDirectMusicLoader8** loader);
HRESULT createMusicPerformance(IDirectMusicPerformance8** performance);

} // namespace platform
