// Tagwipe: clears the chosen marks from every MIDI event that passes, of
// whatever type, so that marks set for one routing stage do not disturb
// the next.

#include <BankMarker.h>
#include <Packet.h>
#include <ZModule.h>

namespace {

// Panels cascade from (400, 20, 486, 160) and restart at (400, 20).
PanelCascade cascade = PanelCascade::StepDownLeft(BRect(400, 20, 486, 160), BPoint(400, 20));

const char* marknames[8] = {"Mark 1", "Mark 2", "Mark 3", "Mark 4", "Mark 5", "Mark 6", "Mark 7", "Mark 8"};

// Bit n - 1 set: Mark n is removed from every event.
const BankMarkerLayout kLayout = {
	.defaultLabel = "Tagwipe",
	.markMenu = false,
	.heading = {nullptr, 0},
	.boxes = {"mark", marknames, 8, 70},
	.set = {"marks", 0xFF},
	.sizeLimits = {50, 500, 40},
};

}  // namespace

VANTREL_FILTER_MODULE(BankMarker, "Mark MIDI Messages", "Tonvantrel/Tagwipe",
	open_bank_marker(kLayout, cascade))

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
