// Message boxes without a screen: the text of a box goes, as one line
// "caption: text", to a sink. The default sink is the logger (level 2), so a
// box shows in the trace file when there is one, and nowhere otherwise; the
// platform layer does not include the logger: the runtime library installs
// it as the default sink when it is loaded (util/log.cpp). Without one, lines
// are dropped.
#pragma once

#include <cstdint>

typedef void (*PlatMessageSink)(const char *line);  // receives one finished line

#define PLAT_MESSAGE_MAX 2000u  // longest line handed to a sink, in bytes

// Hands "caption: text" (just text when caption is nullptr or empty) to the
// sink, with each line break turned into a blank and the line cut at
// PLAT_MESSAGE_MAX bytes on a character boundary. style is ignored. Returns 1
// (OK pressed).
int plat_MessageBox(const char *text, const char *caption, uint32_t style);
// Replaces the sink (nullptr restores the default sink); returns the one before.
PlatMessageSink plat_SetMessageSink(PlatMessageSink sink);
// Sets the default sink, the one nullptr stands for above (nullptr: drop lines).
void plat_SetDefaultMessageSink(PlatMessageSink sink);
