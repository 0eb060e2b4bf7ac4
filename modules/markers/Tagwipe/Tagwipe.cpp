// Tagwipe: clears the chosen marks from every MIDI event that passes, of
// whatever type, so that marks set for one routing stage do not disturb
// the next.

#include <BankMarker.h>
#include <Packet.h>
#include <ZModule.h>

namespace {

ZMessage setupmsg("Mark MIDI Messages");

// Panels cascade from (400, 20, 486, 160) and restart at (400, 20).
PanelCascade cascade = PanelCascade::StepDownLeft(BRect(400, 20, 486, 160), BPoint(400, 20));

const char* marknames[8] = {"Mark 1", "Mark 2", "Mark 3", "Mark 4", "Mark 5", "Mark 6", "Mark 7", "Mark 8"};

// Bit n - 1 set: Mark n is removed from every event.
const BankMarkerSpec kSpec = {
	.defaultLabel = "Tagwipe",
	.markMenu = false,
	.heading = nullptr,
	.headingWidth = 0,
	.boxName = "mark",
	.labels = marknames,
	.count = 8,
	.boxWidth = 70,
	.key = "marks",
	.initial = 0xFF,
	.minWidth = 50,
	.maxWidth = 500,
	.minHeight = 40,
};

}  // namespace

ZPORT ProcessPacket(void* elem, ZItem*& items, int& count);

ZEXPORT BMessage* ZM_Init()
{
	add_port(&setupmsg, Z_FILT, "", ProcessPacket);
	add_help(&setupmsg, "Tonvantrel/Tagwipe");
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
	const uint8 keep = uint8(~element->set.load(std::memory_order_relaxed));
	for (int i = 0; i < count; i++) {
		if (items[i].type != Z_MIDI)
			continue;
		for (MIDISeq& event : PacketEvents(items[i].data, kPacketSlots, PacketEvents::kBlankEnds))
			event.marks &= keep;
	}
	return 0;
}
