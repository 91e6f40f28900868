// Deterministic runs: the fixed clock (--fixed-fps), the record of a run
// (--record, the commands `record` and `stoprecord`) and its replay (--replay).
//
// Without these options the run clock stays the real clock and the main loop
// runs as it always did. With a fixed rate of N every frame advances the run
// clock (platform/clock.h) by the same whole number of nanoseconds, 1/N s
// rounded, whatever the machine's speed; a record holds the clock at each
// frame's real reading, so that everything within the frame reads that time;
// a replay holds it at the recorded readings, delivers the recorded input on
// the recorded ticks in place of the devices', runs the recorded tools' lines
// at the safe point in place of the control socket's, and ends as `quit` does
// after the record's last frame.
#pragma once

#include <cstdint>

#include "orven/orven_module.h"

// Start-up, once the command line has run: starts --record, and reads and
// checks --replay's record against this ORVEN and the loaded module. False
// when the replay is refused; the reason is noted as the run's failure.
bool beginDeterministicRun();
// Stops a recording.
void endDeterministicRun();

bool replaying();

// The frame cap the main loop keeps: with a fixed rate and a window on screen,
// the fixed rate, so that a person can watch; else `max_fps`.
int32_t frameCap(int32_t max_fps);

// The start of a frame: holds the run clock at the frame's reading and gives
// the frame's length in seconds. False for the real clock, which is not held.
bool holdFrameClock(double& frame_seconds);
// A tick's input: the recorded records in a replay, else the devices' (written
// to the record when recording).
void tickInput();
// The safe point's console lines: the recorded tools' lines in a replay, else
// the control socket's.
void safePointLines();
// The end of a frame: writes the record out, and ends a replay at its last
// frame.
void frameEnded();

// The window's messages, for the record.
void noteFocus(bool active);
void noteClose();

// `record FILE`, `stoprecord`
void recordCommand(ArgList* args);
void stopRecordCommand(ArgList* args);
