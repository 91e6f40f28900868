// Sounds, songs and streaming media against the audio and media doubles: the
// error texts, the boot-log lines, the failure table, the cache, the search
// directory read afresh, segment replacement, and the media graph's life.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "app/builtin_commands.h"
#include "app/startup.h"
#include "audio/media.h"
#include "audio/music.h"
#include "console/commands.h"
#include "console/console_buffer.h"
#include "doubles/audio_doubles.h"
#include "doubles/platform_doubles.h"
#include "input/keyboard_mouse.h"
#include "log/boot_log.h"

namespace {

using Lines = std::vector<std::string>;

// A made-up, non-null value that stands for no real window. The tests never use it as a window,
// they only compare it with the one a posted message names.
WindowHandle const the_window = reinterpret_cast<WindowHandle>(0x1000);

// Captures the boot log's lines (without their time stamps) for one test.
class AudioTest : public ::testing::Test {
protected:
    // Both doubles are reset before the fixture puts in its own settings, so that nothing of an
    // earlier test is left. The tests find their files under "/res/"; "/other/" is a second
    // directory for those that change resource_directory part way.
    void SetUp() override {
        doubles::reset();
        doubles::resetAudio();
        console_buffer.clear();
        process_handles.main_window = the_window;
        resource_directory = "/res/";
        doubles::audio.directories = {"/res/", "/other/"};
        // Called through std::ostream, rdbuf(buffer) is the overload that swaps the buffer and
        // gives back the one before, which TearDown needs to put the log as it was.
        saved = static_cast<std::ostream&>(boot_log).rdbuf(&captured);
    }
    // Both releases run before the counts are read, so an object still alive here is one that the
    // code under test lost. They also run before the log gets its buffer back, because
    // destroyDirectMusic logs even with nothing created and those lines belong in the captured
    // text. The buffer must be put back in any case: captured dies with the fixture, and boot_log
    // would go on writing to it.
    void TearDown() override {
        releaseMediaGraph();
        destroyDirectMusic();
        static_cast<std::ostream&>(boot_log).rdbuf(saved);
        EXPECT_EQ(doubles::audio.live_objects, 0) << "audio objects left alive";
        EXPECT_EQ(doubles::media.live_graphs, 0) << "media graphs left alive";
    }
    // Takes the lines logged since the last call. The first 22 characters of a line are cut off as
    // its time stamp, so a line of 30 characters gives its last 8; one of 22 or fewer is kept
    // whole.
    Lines log() {
        Lines lines;
        std::istringstream text(captured.str());
        for (std::string line; std::getline(text, line);)
            lines.push_back(line.size() > 22 ? line.substr(22) : line);
        // Emptying the buffer is what makes the next call return new lines only. Without it each
        // expectation would have to repeat the ones before.
        captured.str("");
        return lines;
    }
    // Puts a file where the audio double looks for it, under its full path. The default content
    // loads; one test passes "bad" to get a file that is found but fails to load.
    void file(const std::string& path, const std::string& content = "audio") {
        doubles::audio.files[path] = content;
    }
    // Takes the recorded calls and clears the record, so an expectation covers just what happened
    // since the last call. Tests also call it for the clearing alone, before the step they look
    // at.
    Lines calls() {
        Lines taken = doubles::audio.calls;
        doubles::audio.calls.clear();
        return taken;
    }
    // Sets up working audio and throws away what creation logged and called, so that a test starts
    // with both records empty.
    void created() {
        createDirectMusic();
        log();
        calls();
    }

    std::stringbuf captured;
    // The buffer boot_log had before SetUp. It is borrowed, not owned, and must not be deleted
    // here.
    std::streambuf* saved = nullptr;
};

// The rows that expect "FAILED" show that the lookup goes by exact value: 0x88781180 is one below
// the code for "Bad path" and gets no text of its own. The success values 0 and 1 get the fallback
// as well.
TEST(AudioErrorText, EveryCodeOfTheTableAndOthers) {
    const struct {
        uint32_t code;
        const char* text;
    } cases[] = {
        {0x80004002, "No interface"},
        {0x80004003, "Invalid pointer passed to function"},
        {0x80004005, "Unsuccessful"},
        {0x80040154, "Object class is not registered"},
        {0x8007000E, "Insufficient memory"},
        {0x80070057, "Invalid argument supplied"},
        {0x88780046, "Function doesn't have correct priority levels"},
        {0x88780096, "Buffer memory lost"},
        {0x887800AA, "Audio hasn't been initialised"},
        {0x88781151, "Audio already initialised"},
        {0x88781181, "Bad path"},
        {0x00000000, "FAILED"},
        {0x00000001, "FAILED"},
        {0x80004001, "FAILED"},
        {0x88781180, "FAILED"},
        {0xFFFFFFFF, "FAILED"},
    };
    // The codes are written unsigned for reading, but the function takes a signed value:
    // 0x80004005 goes in as -2147467259.
    for (const auto& c : cases)
        EXPECT_STREQ(audioErrorText(static_cast<int32_t>(c.code)), c.text) << std::hex << c.code;
}

TEST_F(AudioTest, CreationLogsEveryStepAndSetsTheSearchDirectory) {
    createDirectMusic();
    EXPECT_EQ(log(),
              (Lines{"createDirectMusic()", "createDirectMusic: CoCreateInstance(CLSID_DirectMusicLoader)",
                     "createDirectMusic: CoCreateInstance(CLSID_DirectMusicPerformance)",
                     "createDirectMusic: InitAudio()", "createDirectMusic: CreateStandardAudioPath()"}));
    // The log tells which steps were begun, this record tells what reached the objects and with
    // which arguments. The search directory comes last, once the path exists, and has no log line
    // of its own.
    EXPECT_EQ(calls(), (Lines{"loader.EnableCache(true)", "performance.InitAudio(8, 64, 0x3F)",
                              "performance.CreateStandardAudioPath(6, 64, true)",
                              "loader.SetSearchDirectory(/res/)"}));
    EXPECT_NE(music.loader, nullptr);
    EXPECT_NE(music.performance, nullptr);
    EXPECT_NE(music.path, nullptr);
    // Creation loads no file, so there is no current segment yet.
    EXPECT_EQ(music.segment, nullptr);
}

// The log lines name the steps of the teardown, not what was there to release, so both halves of
// the test expect the same five lines.
TEST_F(AudioTest, DestructionLogsEveryReleaseInOrderEvenWithNothingCreated) {
    const Lines lines = {"destroyDirectMusic()", "destroyDirectMusic: segment->Release()",
                         "destroyDirectMusic: path->Release()", "destroyDirectMusic: performance->Release()",
                         "destroyDirectMusic: loader->Release()"};
    destroyDirectMusic();
    EXPECT_EQ(log(), lines);
    EXPECT_TRUE(calls().empty());

    created();
    file("/res/song.wav");
    playSong("song.wav");
    // Drops the calls made by playSong, so that the list below holds those of the teardown alone.
    calls();
    destroyDirectMusic();
    EXPECT_EQ(log(), lines);
    // The performance is stopped and closed down before it is released. The segment leaves no
    // entry in this record, so the count of live objects falling to 0 is what shows that it went
    // too.
    EXPECT_EQ(calls(), (Lines{"path.Release()", "performance.Stop()", "performance.CloseDown()",
                              "performance.Release()", "loader.Release()", "loader.ClearCache()"}));
    EXPECT_EQ(doubles::audio.live_objects, 0);
    EXPECT_EQ(music.loader, nullptr);
    EXPECT_EQ(music.performance, nullptr);
    EXPECT_EQ(music.path, nullptr);
    EXPECT_EQ(music.segment, nullptr);
}

// What each failure of creation leaves: the log, and what works afterwards.
TEST_F(AudioTest, FailureTable) {
    const struct {
        const char* what;
        // What the double answers at each of the three steps. Creation ends at the first failure,
        // so the values after it in a row have no effect: with no loader, the performance is not
        // even asked for.
        HRESULT loader, performance, init;
        // The log ends with the step that failed. Only InitAudio adds a line with the error text;
        // the two CoCreateInstance failures show by the lines that do not follow.
        Lines log;
        bool loads;   // loadAudioFile succeeds
        Lines played; // the play calls of playSound then playSong
        // False in all four rows: none of them has a path, and stopSong looks the song up through
        // the path before it stops anything.
        bool stops;   // stopSong reaches the performance
    } cases[] = {
        {"no loader",
         E_OUTOFMEMORY,
         S_OK,
         S_OK,
         {"createDirectMusic()", "createDirectMusic: CoCreateInstance(CLSID_DirectMusicLoader)"},
         false,
         {},
         false},
        {"no performance",
         S_OK,
         REGDB_E_CLASSNOTREG,
         S_OK,
         {"createDirectMusic()", "createDirectMusic: CoCreateInstance(CLSID_DirectMusicLoader)",
          "createDirectMusic: CoCreateInstance(CLSID_DirectMusicPerformance)"},
         true,
         {},
         false},
        {"audio already initialised",
         S_OK,
         S_OK,
         DMUS_E_ALREADY_INITED,
         {"createDirectMusic()", "createDirectMusic: CoCreateInstance(CLSID_DirectMusicLoader)",
          "createDirectMusic: CoCreateInstance(CLSID_DirectMusicPerformance)",
          "createDirectMusic: InitAudio()", "createDirectMusic: InitAudio() Audio already initialised"},
         true,
         {"performance.PlaySegmentEx(/res/a.wav, 0x80, 0, no path)",
          "performance.PlaySegmentEx(/res/a.wav, 0x4000, 0, no path)"},
         false},
        {"no audio device",
         S_OK,
         S_OK,
         E_FAIL,
         {"createDirectMusic()", "createDirectMusic: CoCreateInstance(CLSID_DirectMusicLoader)",
          "createDirectMusic: CoCreateInstance(CLSID_DirectMusicPerformance)",
          "createDirectMusic: InitAudio()", "createDirectMusic: InitAudio() Unsuccessful"},
         true,
         {"performance.PlaySegmentEx(/res/a.wav, 0x80, 0, no path)",
          "performance.PlaySegmentEx(/res/a.wav, 0x4000, 0, no path)"},
         false},
    };
    // All rows share one fixture, so each has to do for itself what SetUp and TearDown do for a
    // test: reset the double, name the directory again, and destroy what it created.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        doubles::resetAudio();
        doubles::audio.directories = {"/res/"};
        file("/res/a.wav");
        doubles::audio.create_loader = c.loader;
        doubles::audio.create_performance = c.performance;
        doubles::audio.init_audio = c.init;
        createDirectMusic();
        EXPECT_EQ(log(), c.log);
        EXPECT_EQ(music.path, nullptr);
        // Creation went no further than the failure: no search directory.
        for (const std::string& call : calls())
            EXPECT_EQ(call.find("SetSearchDirectory"), std::string::npos) << call;

        // Loading needs the loader alone, so it works in every row but the first, even where there
        // is nothing to play with.
        EXPECT_EQ(loadAudioFile("a.wav"), c.loads);
        // The sound goes before the song because the expected list has them in that order, 0x80
        // for the sound and 0x4000 for the song.
        playSound("a.wav");
        playSong("a.wav");
        Lines played;
        for (const std::string& call : calls())
            if (call.find("PlaySegmentEx") != std::string::npos)
                played.push_back(call);
        // When only InitAudio failed, the performance still exists and is still handed the
        // segments, with no path. Without a loader or a performance no play call is made.
        EXPECT_EQ(played, c.played);
        stopSong();
        bool stopped = false;
        // Looks for "Stop" anywhere in the call, so that both performance.Stop() and
        // performance.StopEx() would count.
        for (const std::string& call : calls())
            stopped = stopped || call.find("Stop") != std::string::npos;
        EXPECT_EQ(stopped, c.stops);
        EXPECT_TRUE(log().empty()) << "a failed creation makes later operations log";
        // Its lines are taken and dropped at once, since the next row compares the whole log with
        // its own list.
        destroyDirectMusic();
        log();
        EXPECT_EQ(doubles::audio.live_objects, 0);
    }
}

TEST_F(AudioTest, SoundsMixOverTheSongAndANewSongReplacesIt) {
    created();
    file("/res/song.ogg");
    file("/res/song2.mid");
    file("/res/a.wav");
    file("/res/b.flac");
    playSong("song.ogg");
    // A song is set to repeat before it is downloaded and played; the sound further down has no
    // SetRepeats call. Both set the search directory first.
    EXPECT_EQ(calls(),
              (Lines{"loader.SetSearchDirectory(/res/)", "loader.LoadObjectFromFile(song.ogg)",
                     "segment(/res/song.ogg).SetRepeats(0xFFFFFFFF)", "segment(/res/song.ogg).Download()",
                     "performance.PlaySegmentEx(/res/song.ogg, 0x4000, 0, path)"}));
    playSound("a.wav");
    EXPECT_EQ(calls(), (Lines{"loader.SetSearchDirectory(/res/)", "loader.LoadObjectFromFile(a.wav)",
                              "segment(/res/a.wav).Download()",
                              "performance.PlaySegmentEx(/res/a.wav, 0x80, 0, path)"}));
    playSound("b.flac");
    // The second sound joins the first and neither touches the song: the double keeps one primary
    // segment and a list of secondary ones.
    EXPECT_EQ(doubles::audio.primary, "/res/song.ogg");
    EXPECT_EQ(doubles::audio.secondaries, (Lines{"/res/a.wav", "/res/b.flac"}));

    playSong("song2.mid");
    EXPECT_EQ(doubles::audio.primary, "/res/song2.mid");
    EXPECT_TRUE(log().empty());
}

TEST_F(AudioTest, StopSongStopsTheSongAloneAndLeavesNothingCurrent) {
    created();
    file("/res/song.wav");
    file("/res/a.wav");
    playSong("song.wav");
    playSound("a.wav");
    calls();
    EXPECT_EQ(stopSong(), S_OK);
    // The song's segment is looked up in the path and stopped by itself with StopEx. A plain
    // Stop(), as the teardown uses, is not called, and the sound plays on.
    EXPECT_EQ(calls(),
              (Lines{"path.GetObjectInPath(0xFFFFFFFB, 0x8000)", "performance.StopEx(/res/song.wav, 0, 0)"}));
    EXPECT_TRUE(doubles::audio.primary.empty());
    EXPECT_EQ(doubles::audio.secondaries, Lines{"/res/a.wav"});

    // With no song the lookup finds nothing, and nothing is stopped.
    EXPECT_EQ(stopSong(), E_POINTER);
    EXPECT_EQ(music.segment, nullptr);
    EXPECT_EQ(doubles::audio.secondaries, Lines{"/res/a.wav"});
}

TEST_F(AudioTest, AFileThatCannotBeLoadedLogsOneLineAndTheSongGoesOn) {
    created();
    file("/res/song.wav");
    // This file exists but its content makes the load fail, which gives "Unsuccessful" where a
    // file that is not there gives "Bad path".
    file("/res/noise.wav", "bad");
    playSong("song.wav");
    // Kept to show below that a failed playSong leaves the very same segment current, not just one
    // of the same name.
    IDirectMusicSegment8* song = music.segment;
    calls();

    playSound("missing.wav");
    EXPECT_EQ(log(), Lines{"loadAudio(): missing.wav: Bad path"});
    playSound("noise.wav");
    EXPECT_EQ(log(), Lines{"loadAudio(): noise.wav: Unsuccessful"});
    // The new song has to be loaded before the old one is given up; otherwise a mistyped name
    // would silence the music.
    playSong("missing.wav");
    EXPECT_EQ(log(), Lines{"loadAudio(): missing.wav: Bad path"});
    for (const std::string& call : calls())
        EXPECT_EQ(call.find("PlaySegmentEx"), std::string::npos) << call;
    EXPECT_EQ(doubles::audio.primary, "/res/song.wav");
    EXPECT_EQ(music.segment, song);
    EXPECT_FALSE(loadAudioFile("missing.wav"));
    // The failure is told in the boot log and not on the console.
    EXPECT_TRUE(console_buffer.empty());
}

TEST_F(AudioTest, TheCacheServesAFileUntilCleared) {
    created();
    file("/res/a.wav");
    EXPECT_TRUE(loadAudioFile("a.wav"));
    IDirectMusicSegment8* first = music.segment;
    EXPECT_TRUE(loadAudioFile("a.wav"));
    playSound("a.wav");
    // Two loads and a playSound, but one read: the later two were served from the cache, and the
    // current segment is still the same object.
    EXPECT_EQ(doubles::audio.file_reads, 1);
    EXPECT_EQ(music.segment, first);

    // Makes the loader report a failure from clearing. clearAudioCache hands that code on to its
    // caller, and the second read below shows that the cache was emptied all the same.
    doubles::audio.clear_cache = DSERR_BUFFERLOST;
    EXPECT_EQ(clearAudioCache(), DSERR_BUFFERLOST);
    EXPECT_TRUE(loadAudioFile("a.wav"));
    EXPECT_EQ(doubles::audio.file_reads, 2);
    // The segment replaced by the reload is given up: only the new one and the
    // cache's reference remain alive with the loader, performance and path.
    EXPECT_EQ(doubles::audio.live_objects, 4);
}

TEST_F(AudioTest, TheSearchDirectoryIsReadAfreshByEveryOperation) {
    created();
    file("/res/song.wav");
    file("/res/a.wav");
    file("/other/a.wav");
    playSong("song.wav");
    playSound("a.wav");
    // The same name now means another file. The copy of "a.wav" cached from "/res/" must not be
    // served for it, so the second sound has to come from "/other/".
    resource_directory = "/other/";
    playSound("a.wav");
    EXPECT_EQ(doubles::audio.secondaries, (Lines{"/res/a.wav", "/other/a.wav"}));
    EXPECT_EQ(doubles::audio.primary, "/res/song.wav");
    EXPECT_TRUE(log().empty());
}

TEST_F(AudioTest, ADirectoryThatCannotBeSetFailsLoadAudioFileButNotPlaying) {
    created();
    file("/res/a.wav");
    // This is not one of the directories that SetUp gave the double, so setting it fails.
    resource_directory = "/nowhere/";
    EXPECT_FALSE(loadAudioFile("a.wav"));
    // loadAudioFile gives up as soon as the directory is refused: no load is tried, and nothing is
    // logged.
    EXPECT_EQ(calls(), Lines{"loader.SetSearchDirectory(/nowhere/)"});
    EXPECT_TRUE(log().empty());

    // The loader keeps the directory it had, and the sound is found there.
    playSound("a.wav");
    // "/res/" is the directory that created() had set. playSound ignores the refusal and goes on
    // to load, unlike loadAudioFile above.
    EXPECT_EQ(doubles::audio.secondaries, Lines{"/res/a.wav"});
    EXPECT_FALSE(setAudioSearchDirectory());
}

TEST_F(AudioTest, CommandsWithoutArgumentsPrintHelpAndUsage) {
    created();
    // The three commands that need a file name print their help and usage without one. The two
    // stop commands take no argument, so for them an empty line is a normal call that prints
    // nothing.
    const struct {
        const char* line;
        Lines printed;
    } cases[] = {
        {"playsound", {"playsound: Plays an audio file.", "Usage: \"playsound <file>\""}},
        {"playsong", {"playsong: Loops an audio file.", "Usage: \"playsong <file>\""}},
        {"playfile", {"playfile: Plays a streaming media file.", "Usage: \"playfile <file>\""}},
        {"stopsong", {}},
        {"stopfile", {}},
    };
    registerBuiltinCommands();
    for (const auto& c : cases) {
        console_buffer.clear();
        consoleExecute(c.line);
        EXPECT_EQ(console_buffer, c.printed) << c.line;
    }
    EXPECT_TRUE(doubles::audio.secondaries.empty());
    EXPECT_TRUE(doubles::media.playing.empty());
}

// Streaming media.

TEST_F(AudioTest, AGraphIsCreatedIdleAndNotifiesTheWindow) {
    createMediaGraph();
    EXPECT_EQ(doubles::media.calls, (Lines{"graph1.QueryMediaControl()", "graph1.QueryMediaEvent()",
                                           "graph1.SetNotifyWindow(window, 0x8001, 0)"}));
    EXPECT_TRUE(doubles::media.playing.empty());
    // Reporting an event makes the double post the message that SetNotifyWindow registered,
    // 0x8001, to the window given with it.
    doubles::completeMedia(EC_COMPLETE);
    ASSERT_EQ(doubles::posted_messages.size(), 1u);
    EXPECT_EQ(doubles::posted_messages[0].window, the_window);
    EXPECT_EQ(doubles::posted_messages[0].message, 0x8001u);
    EXPECT_EQ(doubles::posted_messages[0].wParam, 0u);
    EXPECT_EQ(doubles::posted_messages[0].lParam, 0);

    doubles::media.calls.clear();
    releaseMediaGraph();
    // Notification is turned off before the graph goes, so that the window gets no more messages
    // for a graph that is no longer there.
    EXPECT_EQ(doubles::media.calls, (Lines{"graph1.SetNotifyWindow(none, 0x0, 0)", "graph1.released"}));
    EXPECT_EQ(media.media_event, nullptr);
    EXPECT_EQ(media.media_control, nullptr);
    EXPECT_EQ(media.graph, nullptr);
}

TEST_F(AudioTest, PlayFileReplacesTheGraphAndRunsTheFileFromTheResourceDirectory) {
    createMediaGraph();
    playFile("intro.avi");
    EXPECT_EQ(doubles::media.playing, "/res/intro.avi");
    playFile("second.ogg");
    EXPECT_EQ(doubles::media.playing, "/res/second.ogg");
    EXPECT_EQ(doubles::media.live_graphs, 1);
    // The name is kept as it was given, without the directory. A restart can then look for it in
    // whatever resource_directory is at that time.
    EXPECT_EQ(media.media_file, "second.ogg");
    // The last seven calls are two that end the old graph and five that build and run the new one.
    // The double numbers graphs as they are made: 1 is the idle one, 2 played "intro.avi", 3 plays
    // "second.ogg".
    const Lines tail(doubles::media.calls.end() - 7, doubles::media.calls.end());
    EXPECT_EQ(tail,
              (Lines{"graph2.SetNotifyWindow(none, 0x0, 0)", "graph2.released", "graph3.QueryMediaControl()",
                     "graph3.QueryMediaEvent()", "graph3.SetNotifyWindow(window, 0x8001, 0)",
                     "graph3.RenderFile(/res/second.ogg)", "graph3.Run()"}))
        << "the old graph is released before the new one";
}

TEST_F(AudioTest, EveryPendingEventIsTakenAndFreedAndACompletionRestarts) {
    createMediaGraph();
    playFile("loop.wav");
    // An event after the completion goes with the old graph; the restarted
    // file's graph has one of its own waiting.
    for (int32_t code : {2, EC_COMPLETE, 3})
        doubles::completeMedia(code);
    // Event 14 is the one waiting on the graph that the restart creates.
    doubles::media.pending_events = {14};
    resource_directory = "/other/";
    doubles::media.calls.clear();
    // Graph 2 holds the events 2, 1 (the completion) and 3. The handler takes 2 and 1, restarts
    // the file, and so loses 3 with the old graph. It then goes on with graph 3, takes 14, and
    // ends when GetEvent finds nothing more.
    handleMediaEvents();

    EXPECT_EQ(
        doubles::media.calls,
        (Lines{"graph2.GetEvent(0)", "graph2.FreeEventParams(2)", "graph2.GetEvent(0)",
               "graph2.FreeEventParams(1)", "graph2.SetNotifyWindow(none, 0x0, 0)", "graph2.released",
               "graph3.QueryMediaControl()", "graph3.QueryMediaEvent()",
               "graph3.SetNotifyWindow(window, 0x8001, 0)", "graph3.RenderFile(/other/loop.wav)",
               "graph3.Run()", "graph3.GetEvent(0)", "graph3.FreeEventParams(14)", "graph3.GetEvent(0)"}));
    // Each event taken has its parameters freed, the completion's before its graph is released.
    EXPECT_EQ(doubles::media.unfreed_params, 0);
    EXPECT_EQ(doubles::media.playing, "/other/loop.wav");
    EXPECT_EQ(media.media_file, "loop.wav");
}

TEST_F(AudioTest, AMissingElementIsLoggedOnceForEachPlayFileHoweverOftenTheFileLoops) {
    registerBuiltinCommands();
    createMediaGraph();
    console_buffer.clear();
    consoleExecute("playfile clip.ogv");
    // Every play of the file, each restart too, finds the decoder missing.
    for (int play = 0; play < 3; ++play) {
        // The missing element is reported before the completion, because the completion replaces
        // the graph and any event queued after it would be lost.
        doubles::missElement("Theora decoder");
        doubles::completeMedia(EC_COMPLETE);
        handleMediaEvents();
    }
    EXPECT_EQ(log(), (Lines{"playFile(): clip.ogv: missing Theora decoder"}));
    EXPECT_EQ(doubles::media.playing, "/res/clip.ogv") << "the rest of the file loops";
    // The Theora decoder has been logged for this playFile and stays silent, while the Vorbis
    // decoder is new and gets its line. What is remembered is each element, not merely that
    // something was missing.
    doubles::missElement("Theora decoder");
    doubles::missElement("Vorbis decoder");
    handleMediaEvents();
    EXPECT_EQ(log(), (Lines{"playFile(): clip.ogv: missing Vorbis decoder"}));

    // The same file again, but asked for by a command and not by a restart, so what was logged
    // before is forgotten and the Theora line comes once more.
    consoleExecute("playfile clip.ogv");
    doubles::missElement("Theora decoder");
    handleMediaEvents();
    playFile("tune.mid");
    doubles::missElement("audio/midi decoder");
    handleMediaEvents();
    EXPECT_EQ(log(), (Lines{"playFile(): clip.ogv: missing Theora decoder",
                            "playFile(): tune.mid: missing audio/midi decoder"}))
        << "a new playFile logs again";
    EXPECT_EQ(doubles::media.unfreed_params, 0);
    EXPECT_TRUE(console_buffer.empty());
}

TEST_F(AudioTest, StopFileLeavesAnIdleGraphAndKeepsTheName) {
    registerBuiltinCommands();
    createMediaGraph();
    consoleExecute("stopfile");
    EXPECT_EQ(doubles::media.live_graphs, 1);
    consoleExecute("playfile clip.ogg");
    EXPECT_EQ(doubles::media.playing, "/res/clip.ogg");
    consoleExecute("stopfile");
    EXPECT_TRUE(doubles::media.playing.empty());
    EXPECT_EQ(doubles::media.live_graphs, 1);
    // The name outlives the stop, so the name alone must not start the file again; the check after
    // handleMediaEvents shows that it does not.
    EXPECT_EQ(media.media_file, "clip.ogg");
    EXPECT_NE(media.media_event, nullptr);
    // A completion that was pending on the released graph is gone with it.
    handleMediaEvents();
    EXPECT_TRUE(doubles::media.playing.empty());
}

TEST_F(AudioTest, WithoutAGraphNothingPlaysAndEventsAreNotLookedFor) {
    createMediaGraph();
    playFile("first.ogg");
    // From here on no graph can be created. playFile releases the old one before it tries for a
    // new one, so the failure leaves no graph at all and the first file does not go on playing.
    doubles::media.create_graph = REGDB_E_CLASSNOTREG;
    playFile("second.ogg");
    EXPECT_TRUE(doubles::media.playing.empty()) << "the file before has stopped";
    EXPECT_EQ(doubles::media.live_graphs, 0);
    EXPECT_EQ(media.graph, nullptr);
    EXPECT_EQ(media.media_event, nullptr);
    EXPECT_EQ(media.media_control, nullptr);
    doubles::media.calls.clear();
    // With no event interface the handler must return before it asks for an event; the empty
    // record shows that it made no call.
    handleMediaEvents();
    EXPECT_TRUE(doubles::media.calls.empty());
}

TEST_F(AudioTest, MediaPrintsAndLogsNothing) {
    registerBuiltinCommands();
    console_buffer.clear();
    createMediaGraph();
    consoleExecute("playfile missing.avi");
    // A playback error, unlike a completion or a missing element, is taken from the queue without
    // any trace in the log or on the console.
    doubles::completeMedia(EC_ERRORABORT);
    handleMediaEvents();
    consoleExecute("stopfile");
    // Released here and not left to TearDown, so that the checks below cover the release as well.
    releaseMediaGraph();
    EXPECT_TRUE(console_buffer.empty());
    EXPECT_TRUE(log().empty());
}

} // namespace
