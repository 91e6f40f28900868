// The media player: plays one media file (sound, picture or both) through a
// playback graph, and tells the window when it has events waiting.
//
// The objects keep the published names, constants and event codes of the
// media interfaces they follow. A graph is built for one file: create it, take
// its control and event interfaces, ask for notification, render the file, run
// it; releasing the last reference ends its playback at once, or gives up on
// it (see takeAbandonedMediaGraphs). Every method
// returns a status, negative on failure.
//
// The notification is posted with platform::postMessage from the player's own
// threads; everything else is called on the program's one thread. A picture is
// shown in a window of the player's own that never takes the keyboard focus;
// with no display the picture goes nowhere and the sound still plays.
#pragma once

#include <cstdint>

#include "platform/audio.h" // HRESULT and the common status codes
#include "platform/window_system.h"

// The file has played to its end.
inline constexpr int32_t EC_COMPLETE = 0x01;
// Playback stopped on an error (the file could not be read or decoded).
inline constexpr int32_t EC_ERRORABORT = 0x03;
// Event codes from EC_USER on are the application's own.
inline constexpr int32_t EC_USER = 0x8000;
// A stream of the file needs an element (a demuxer, a decoder) that is not
// installed; the rest of the file plays if it can. param1 is a `const char*`,
// the element as the player describes it ("Theora decoder"), valid until
// FreeEventParams.
inline constexpr int32_t EC_MISSING_ELEMENT = EC_USER + 1;
// No event is pending.
inline constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004);

class IMediaUnknown {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    virtual ~IMediaUnknown() = default;
};

class IMediaControl : public IMediaUnknown {
public:
    // Starts playing; returns at once.
    virtual HRESULT Run() = 0;
};

class IMediaEventEx : public IMediaUnknown {
public:
    // Posts `message` with `param` as lParam (wParam 0) to the window whenever
    // an event becomes pending; a null window cancels the notification.
    virtual HRESULT SetNotifyWindow(WindowHandle window, uint32_t message, intptr_t param) = 0;
    // Takes the next pending event, waiting at most `timeout_ms` (0: not at
    // all); E_ABORT when none is pending.
    virtual HRESULT GetEvent(int32_t* event_code, intptr_t* param1, intptr_t* param2, int32_t timeout_ms) = 0;
    // Frees what an event's parameters hold; every event taken is passed here.
    virtual HRESULT FreeEventParams(int32_t event_code, intptr_t param1, intptr_t param2) = 0;
};

class IGraphBuilder : public IMediaUnknown {
public:
    // Builds the playback chain for a file; fails when the file is missing.
    virtual HRESULT RenderFile(const char* file_name) = 0;
    // The graph's other interfaces; each a new reference.
    virtual HRESULT QueryMediaControl(IMediaControl** control) = 0;
    virtual HRESULT QueryMediaEvent(IMediaEventEx** events) = 0;
};

namespace platform {

// Starts bringing the media framework up on a thread of its own, if nothing
// has brought it up yet.
void prepareMediaPlayer();
// Releasing a graph's last reference waits at most this long for its playback
// to stop; a graph still playing then is abandoned to stop, or not, on its own.
inline constexpr int media_stop_limit_ms = 3000;
// How many graphs were abandoned since the last call.
int takeAbandonedMediaGraphs();
// A new, idle graph, or a failure status and null. A graph asked for before
// the framework is up is given at once: its RenderFile waits for the framework
// (bringing it up itself if nothing has started it), and fails with
// REGDB_E_CLASSNOTREG when it could not start.
HRESULT createFilterGraph(IGraphBuilder** graph);

} // namespace platform
