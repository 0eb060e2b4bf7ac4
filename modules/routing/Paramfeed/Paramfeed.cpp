// Paramfeed: turns the value byte of MIDI events (velocity, pressure,
// controller value) into parameter values: one 'CTRL' item of kind 2 out
// of "Control Out" per delivery at "Trigger" that held such an event.

#include <ControlFeed.h>
#include <ZModule.h>

namespace {

const char* defaultlabel = "Multi";
ZMessage modulesetupmsg("MIDI Value to Parameter Value");

switcher_Params* element_of(void* elem)
{
	return static_cast<switcher_Params*>(elem);
}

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

ZPORT ProcessOut(void* elem, ZItem*& items, int& count);
ZPORT ProcessOrig(void* elem, ZItem*& items, int& count);

ZEXPORT BMessage* ZM_Init()
{
	add_port(&modulesetupmsg, Z_DSRC, "Control Out", ProcessOut);
	add_port(&modulesetupmsg, Z_FLT1, "Trigger", ProcessOrig);
	add_help(&modulesetupmsg, "Tonvantrel/Paramfeed");
	return &modulesetupmsg;
}

ZEXPORT void* OpenElem()
{
	return new switcher_Params(defaultlabel);
}

ZEXPORT void CloseElem(void* elem)
{
	if (switcher_Params* params = element_of(elem)) {
		params->closed = true;
		params->firings.Close();
	}
}

ZEXPORT void TerminateElem(void* elem)
{
	delete element_of(elem);
}

ZEXPORT void ShutDown() {}

ZPORT ProcessOrig(void* elem, ZItem*& items, int& count)
{
	return feed_trigger(element_of(elem), items, count, value_of);
}

ZPORT ProcessOut(void* elem, ZItem*& items, int& count)
{
	return feed_output(element_of(elem), items, count);
}
