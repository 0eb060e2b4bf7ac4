// Holdback: delays a stream by a fixed number of milliseconds by adding
// them to the first 'MTIM' of every list that passes; nothing else
// changes. A time sorter downstream makes the delay real.

#include <StampDelay.h>
#include <ZModule.h>

namespace {

const char* defaultlabel = "Delay";

PanelCascade cascade = PanelCascade::StepDownLeft(BRect(400, 20, 640, 100));

}  // namespace

VANTREL_FILTER_MODULE(ZMParam, "Set Delay Value", "Tonvantrel/Holdback",
	stamp_delay::open(defaultlabel, cascade, "mSec Delay:"))

ZPORT ProcessPacket(void* elem, ZItem*& items, int& count)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	if (element->closed)
		return -1;
	if (ZItem* stamp = first_time(items, count))
		add_to_stamp(*stamp, element->delay.load(std::memory_order_relaxed));
	return 0;
}
