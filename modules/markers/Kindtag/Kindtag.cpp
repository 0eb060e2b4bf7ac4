// Kindtag: sets the chosen mark on every MIDI event whose message type is
// among the selected types, and passes everything on unchanged otherwise.

#include <BankMarker.h>
#include <Packet.h>
#include <ZModule.h>

namespace {

ZMessage setupmsg("Mark MIDI Messages");

// Panels cascade from (400, 20, 500, 180) and restart at (400, 20).
PanelCascade cascade = PanelCascade::StepDownLeft(BRect(400, 20, 500, 180), BPoint(400, 20));

// The check-box label of each type class, in bit order.
const char* evnames[8] = {
	"Note Off", "Note On", "Poly Touch", "Controller", "Program", "Chan Touch", "Pitch Bend", "System",
};

const BankMarkerSpec kSpec = {
	.defaultLabel = "Marker",
	.markMenu = true,
	.heading = "Event Type:",
	.headingWidth = 80,
	.boxName = "event",
	.labels = evnames,
	.count = 8,
	.boxWidth = 90,
	.key = "evtypes",
	.initial = 0,
	.minWidth = 50,
	.maxWidth = 500,
	.minHeight = 50,
};

}  // namespace

ZPORT ProcessPacket(void* elem, ZItem*& items, int& count);

ZEXPORT BMessage* ZM_Init()
{
	add_port(&setupmsg, Z_FILT, "", ProcessPacket);
	add_help(&setupmsg, "Tonvantrel/Kindtag");
	return &setupmsg;
}

ZEXPORT void* OpenElem()
{
	return open_bank_marker(kSpec, cascade);
}

VANTREL_PANEL_ELEMENT_EXPORTS(BankMarker)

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
