// Holdback: delays a stream by a fixed number of milliseconds by adding
// them to the first 'MTIM' of every list that passes; nothing else
// changes. A time sorter downstream makes the delay real.

#include <StampDelay.h>
#include <ZModule.h>

namespace {

const char* defaultlabel = "Delay";
ZMessage setupmsg("Set Delay Value");

PanelCascade cascade = PanelCascade::StepDownLeft(BRect(400, 20, 640, 100));

}  // namespace

ZPORT ProcessPacket(void* elem, ZItem*& items, int& count);

ZEXPORT BMessage* ZM_Init()
{
	add_port(&setupmsg, Z_FILT, "", ProcessPacket);
	add_help(&setupmsg, "Tonvantrel/Holdback");
	return &setupmsg;
}

ZEXPORT void* OpenElem()
{
	return stamp_delay::open(defaultlabel, cascade, "mSec Delay:");
}

ZEXPORT void CloseElem(void* elem)
{
	stamp_delay::close(static_cast<ZMParam*>(elem));
}

ZEXPORT void TerminateElem(void* elem)
{
	stamp_delay::terminate(static_cast<ZMParam*>(elem));
}

ZEXPORT void ShutDown() {}

ZEXPORT void LabelElem(void* elem, const char* label)
{
	label_element(static_cast<ZMParam*>(elem), label);
}

ZEXPORT int Panel(void* elem, BMessage* panelMessage)
{
	return present_element(static_cast<ZMParam*>(elem), panelMessage);
}

ZEXPORT void SaveState(void* elem, BMessage* state)
{
	stamp_delay::save(static_cast<ZMParam*>(elem), state);
}

ZEXPORT void SetState(void* elem, BMessage* state)
{
	stamp_delay::restore(static_cast<ZMParam*>(elem), state);
}

ZPORT ProcessPacket(void* elem, ZItem*& items, int& count)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	if (element->closed)
		return -1;
	if (ZItem* stamp = first_time(items, count))
		add_to_stamp(*stamp, element->delay.load(std::memory_order_relaxed));
	return 0;
}
