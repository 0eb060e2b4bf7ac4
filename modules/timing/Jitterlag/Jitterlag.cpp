// Jitterlag: delays a stream by a random number of milliseconds, from 0 to
// a set maximum, added to the first 'MTIM' of every list that passes (one
// draw per list). A time sorter downstream turns this into humanised timing.

#include <StampDelay.h>
#include <ZModule.h>

#include <cmath>
#include <cstdlib>

namespace {

const char* defaultlabel = "Delay";
ZMessage setupmsg("Set Delay Value");

PanelCascade cascade = PanelCascade::StepDownLeft(BRect(400, 20, 640, 100));

}  // namespace

ZPORT ProcessPacket(void* elem, ZItem*& items, int& count);

ZEXPORT BMessage* ZM_Init()
{
	add_port(&setupmsg, Z_FILT, "", ProcessPacket);
	add_help(&setupmsg, "Tonvantrel/Jitterlag");
	// The process's generator: every element draws from it.
	srandom(unsigned(system_time()));
	return &setupmsg;
}

ZEXPORT void* OpenElem()
{
	return stamp_delay::open(defaultlabel, cascade, "Max Random Delay (msec):");
}

VANTREL_PANEL_ELEMENT_EXPORTS(ZMParam)

ZPORT ProcessPacket(void* elem, ZItem*& items, int& count)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	if (element->closed)
		return -1;
	ZItem* stamp = first_time(items, count);
	// One draw per list, whether or not it carries a time stamp.
	long r = random();
	if (stamp) {
		double maximum = element->delay.load(std::memory_order_relaxed);
		add_to_stamp(*stamp, int32(std::trunc(double(r) * maximum / 2147483647.0)));
	}
	return 0;
}
