// Scaletag: sets the chosen mark on note events whose pitch class (key
// number modulo 12) is among the selected ones, so that, for example, the
// notes of a scale can be routed apart.

#include <BankMarker.h>
#include <Packet.h>
#include <ZModule.h>

namespace {

// Panels cascade from (400, 20, 460, 240) and restart at (400, 20).
PanelCascade cascade = PanelCascade::StepDownLeft(BRect(400, 20, 460, 240), BPoint(400, 20));

// The check-box label of each pitch class, in bit order.
const char* keynames[12] = {"C", "C#Db", "D", "D#Eb", "E", "F", "F#Gb", "G", "G#Ab", "A", "A#Bb", "B"};

// Bit p (0 to 11) set: notes of pitch class p are marked.
const BankMarkerLayout kLayout = {
	.defaultLabel = "Marker",
	.markMenu = true,
	.heading = {"Keys:", 40},
	.boxes = {"key", keynames, 12, 50},
	.set = {"keys", 0},
	.sizeLimits = {40, 400, 30},
};

}  // namespace

VANTREL_FILTER_MODULE(BankMarker, "Mark Notes of the Scale", "Tonvantrel/Scaletag",
	open_bank_marker(kLayout, cascade))

ZPORT ProcessPacket(void* elem, ZItem*& items, int& count)
{
	BankMarker* element = static_cast<BankMarker*>(elem);
	if (element->closed)
		return -1;
	const uint32 keys = element->set.load(std::memory_order_relaxed);
	const uint8 mark = element->mark.load(std::memory_order_relaxed);
	for (int i = 0; i < count; i++) {
		if (items[i].type != Z_MIDI)
			continue;
		for (MIDISeq& event : PacketEvents(items[i].data, kPacketSlots, PacketEvents::kBlankEnds)) {
			// Note-offs and note-ons, whatever the velocity; the key is
			// taken unsigned, so the pitch class is always 0 to 11.
			if ((event.status & 0x70) <= 0x10 && (keys >> (event.data1 % 12)) & 1)
				event.marks |= mark;
		}
	}
	return 0;
}
