// Forcefix: rescales the velocity of every sounding note-on: (velocity -
// threshold) * multiplier / 100 + offset, at most 127 and at least 1, so
// that an adjusted note-on never turns into a note-off. Everything else
// passes unchanged; no event is dropped.

#include <Packet.h>
#include <PanelElement.h>
#include <Placement.h>
#include <ScaleSliders.h>
#include <ZModule.h>

#include <ZMPanel.h>

#include <atomic>

namespace {

const char* defaultlabel = "Filter";

PanelCascade cascade = PanelCascade::StepDownLeft(BRect(360, 20, 640, 220));

}  // namespace

class FiltWindow;

class ZMParam : public ScaleSettings {
public:
	const char* label = defaultlabel;
	std::atomic<bool> closed{false};
	FiltWindow* panel = nullptr;

	void save(BMessage* state) { Save(state, "vel"); }
	void restore(const BMessage* state) { Restore(state, "vel"); }
};

class FiltWindow : public ZMPanel {
public:
	FiltWindow(ZMParam* element, BPoint origin) : ZMPanel(origin, element, defaultlabel, true)
	{
		fSliders.Build(this, *element, element, {"Velocity Threshold:", "Velocity Multiplier:", "Velocity Offset:"});
	}

	void update()
	{
		Lock();
		fSliders.Reload();
		Unlock();
	}

private:
	ScaleSliders fSliders;
};

VANTREL_FILTER_MODULE(ZMParam, "Adjust Note Velocity", "Tonvantrel/Forcefix",
	(panel_element::open<ZMParam, FiltWindow>(cascade)))

ZPORT ProcessPacket(void* elem, ZItem*& items, int& count)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	if (element->closed)
		return -1;
	const ValueScale scale = element->Load();
	for (int i = 0; i < count; i++) {
		if (items[i].type != Z_MIDI || !items[i].data)
			continue;
		for (MIDISeq& event : PacketEvents(items[i].data)) {
			if ((event.status & 0x70) != 0x10 || event.data2 == 0)
				continue;
			int32 scaled = scale.Scaled(event.data2);
			event.data2 = ValueScale::WithOffset(scaled <= 0 ? 1 : scaled, scale.offset);
		}
	}
	return 0;
}
