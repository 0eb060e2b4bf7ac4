// Slotfeed: turns the index byte of MIDI events (key, controller or
// program number) into switch indices: one 'CTRL' item of kind 1 out
// of "Control Out" per delivery at "Trigger" that held such an event.

#include <ControlFeed.h>
#include <ZModule.h>

namespace {

const char* defaultlabel = "Multi";
ZMessage splitsetupmsg("MIDI Index to Switch Selector");

switcher_Params* element_of(void* elem)
{
	return static_cast<switcher_Params*>(elem);
}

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

ZPORT ProcessOut(void* elem, ZItem*& items, int& count);
ZPORT ProcessOrig(void* elem, ZItem*& items, int& count);

ZEXPORT BMessage* ZM_Init()
{
	add_port(&splitsetupmsg, Z_DSRC, "Control Out", ProcessOut);
	add_port(&splitsetupmsg, Z_FLT1, "Trigger", ProcessOrig);
	add_help(&splitsetupmsg, "Tonvantrel/Slotfeed");
	return &splitsetupmsg;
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
	return feed_trigger(element_of(elem), items, count, index_of);
}

ZPORT ProcessOut(void* elem, ZItem*& items, int& count)
{
	return feed_output(element_of(elem), items, count);
}
