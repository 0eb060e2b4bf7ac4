// Slotfeed: turns the index byte of MIDI events (key, controller or
// program number) into switch indices: one 'CTRL' item of kind 1 out
// of "Control Out" per delivery at "Trigger" that held such an event.

#include <ControlFeed.h>

namespace {

// Note-off, note-on, key pressure, controller and program change give
// their first data byte.
int32 index_of(const MIDISeq& event)
{
	int kind = (event.status & 0x70) >> 4;
	if (kind <= kClassProgram)
		return control_word(1, 0, event.data1);
	return 0;
}

}  // namespace

VANTREL_CONTROL_FEED_MODULE("MIDI Index to Switch Selector", "Tonvantrel/Slotfeed", "Multi", index_of)
