// Monokey: replaces the note number of every note-on and note-off with one
// chosen note, keeping channel, velocity and marks, so that rhythm played
// on any keys comes out on one pitch.

#include <BoundSlider.h>
#include <Packet.h>
#include <PanelElement.h>
#include <Placement.h>
#include <ZModule.h>

#include <ZMPanel.h>

#include <atomic>

namespace {

const char* defaultlabel = "Monokey";

PanelCascade cascade = PanelCascade::StepDownLeft(BRect(400, 20, 640, 100));

}  // namespace

class FiltWindow;

// The panel thread writes the note whole; ports read it every call.
class ZMParam {
public:
	std::atomic<int32> note{60};
	const char* label = defaultlabel;
	std::atomic<bool> closed{false};
	FiltWindow* panel = nullptr;

	void save(BMessage* state) { save_value(state, "note", note); }
	// The slider keeps the note within 0 to 127.
	void restore(const BMessage* state) { read_value(state, "note", note); }
};

class FiltWindow : public SliderPanel<ZMPanel> {
public:
	FiltWindow(ZMParam* element, BPoint origin) : SliderPanel(origin, element, defaultlabel, true)
	{
		AddSlider(new BoundSlider(NextFrameBelow(220, 40), 0, 127, &element->note, "MIDI Note number:", element));
	}
};

VANTREL_FILTER_MODULE(ZMParam, "Force One Note", "Tonvantrel/Monokey",
	(panel_element::open<ZMParam, FiltWindow>(cascade)))

ZPORT ProcessPacket(void* elem, ZItem*& items, int& count)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	if (element->closed)
		return -1;
	uint8 note = uint8(element->note.load(std::memory_order_relaxed));
	for (int i = 0; i < count; i++) {
		if (items[i].type != Z_MIDI || !items[i].data)
			continue;
		for (MIDISeq& event : PacketEvents(items[i].data))
			if ((event.status & 0x70) <= 0x10)
				event.data1 = note;
	}
	return 0;
}
