// Kindtag: sets the chosen mark on every MIDI event whose message type is
// among the selected types, and passes everything on unchanged otherwise.

#include <BankMarker.h>
#include <Packet.h>
#include <ZModule.h>

namespace {

// Panels cascade from (400, 20, 500, 180) and restart at (400, 20).
PanelCascade cascade = PanelCascade::StepDownLeft(BRect(400, 20, 500, 180), BPoint(400, 20));

// The check-box label of each type class, in bit order.
const char* evnames[8] = {
	"Note Off", "Note On", "Poly Touch", "Controller", "Program", "Chan Touch", "Pitch Bend", "System",
};

const BankMarkerLayout kLayout = {
	.defaultLabel = "Marker",
	.markMenu = true,
	.heading = {"Event Type:", 80},
	.boxes = {"event", evnames, 8, 90},
	.set = {"evtypes", 0},
	.sizeLimits = {50, 500, 50},
};

}  // namespace

VANTREL_FILTER_MODULE(BankMarker, "Mark MIDI Messages", "Tonvantrel/Kindtag",
	open_bank_marker(kLayout, cascade))

ZPORT ProcessPacket(void* elem, ZItem*& items, int& count)
{
	BankMarker* element = static_cast<BankMarker*>(elem);
	if (element->closed)
		return -1;
	const uint32 set = element->set.load(std::memory_order_relaxed);
	const uint8 mark = element->mark.load(std::memory_order_relaxed);
	for (int i = 0; i < count; i++) {
		if (items[i].type != Z_MIDI)
			continue;
		// Only an all-zero event ends the list here.
		for (MIDISeq& event : PacketEvents(items[i].data, kPacketSlots, PacketEvents::kBlankEnds)) {
			uint8 bit = uint8(1u << event_class(event.status));
			if (bit == 2 && event.data2 == 0)
				bit = 1;
			if (bit & set)
				event.marks |= mark;
		}
	}
	return 0;
}
