// Paramfeed: turns the value byte of MIDI events (velocity, pressure,
// controller value) into parameter values: one 'CTRL' item of kind 2 out
// of "Control Out" per delivery at "Trigger" that held such an event.

#include <ControlFeed.h>

namespace {

// Note-off, note-on, key pressure and controller give their second data
// byte; channel pressure its first.
int32 value_of(const MIDISeq& event)
{
	int kind = (event.status & 0x70) >> 4;
	if (kind <= kClassControl)
		return control_word(2, 0, event.data2);
	if (kind == kClassChannelPressure)
		return control_word(2, 0, event.data1);
	return 0;
}

}  // namespace

VANTREL_CONTROL_FEED_MODULE("MIDI Value to Parameter Value", "Tonvantrel/Paramfeed", "Multi", value_of)
