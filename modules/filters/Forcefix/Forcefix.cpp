// Forcefix: rescales the velocity of every sounding note-on: (velocity -
// threshold) * multiplier / 100 + offset, at most 127 and at least 1, so
// that an adjusted note-on never turns into a note-off. Everything else
// passes unchanged; no event is dropped.

#include <BoundSlider.h>
#include <Packet.h>
#include <PanelElement.h>
#include <Placement.h>
#include <ValueScale.h>
#include <ZModule.h>

#include <ZMPanel.h>

#include <atomic>

namespace {

const char* defaultlabel = "Filter";
ZMessage setupmsg("Adjust Note Velocity");

PanelCascade cascade = PanelCascade::StepDownLeft(BRect(360, 20, 640, 220));

}  // namespace

class FiltWindow;

// The panel thread writes the settings whole; ports read them every call.
class ZMParam {
public:
	std::atomic<int32> multiplier{100};
	std::atomic<int32> offset{0};
	std::atomic<int32> threshold{0};
	const char* label = defaultlabel;
	std::atomic<bool> closed{false};
	FiltWindow* panel = nullptr;
};

class FiltWindow : public ZMPanel {
public:
	FiltWindow(ZMParam* element, BPoint origin) : ZMPanel(origin, element, defaultlabel, true)
	{
		fSliders[0] = new BoundSlider(NextFrameBelow(260, 40), 0, 127, &element->threshold,
			"Velocity Threshold:", element);
		AddChild(fSliders[0]);
		fSliders[1] = new BoundSlider(NextFrameBelow(260, 40), 0, 200, &element->multiplier,
			"Velocity Multiplier:", element);
		AddChild(fSliders[1]);
		fSliders[2] = new BoundSlider(NextFrameBelow(260, 40), 0, 126, &element->offset, "Velocity Offset:", element);
		AddChild(fSliders[2]);
	}

	void update()
	{
		Lock();
		for (BoundSlider* slider : fSliders)
			slider->Reload();
		Unlock();
	}

private:
	BoundSlider* fSliders[3];
};

ZPORT ProcessPacket(void* elem, ZItem*& items, int& count);

ZEXPORT BMessage* ZM_Init()
{
	add_port(&setupmsg, Z_FILT, "", ProcessPacket);
	add_help(&setupmsg, "Tonvantrel/Forcefix");
	return &setupmsg;
}

ZEXPORT void* OpenElem()
{
	ZMParam* element = new ZMParam;
	element->panel = new FiltWindow(element, cascade.Next());
	return element;
}

ZEXPORT void CloseElem(void* elem)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	if (element)
		close_element_panel(element);
}

ZEXPORT void TerminateElem(void* elem)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	if (!element)
		return;
	if (element->panel)
		element->panel->Close();
	delete element;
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
	ZMParam* element = static_cast<ZMParam*>(elem);
	if (!element || !state)
		return;
	if (element->panel)
		save_panel_frame(state, element->panel);
	state->AddInt32("velthreshold", element->threshold.load(std::memory_order_relaxed));
	state->AddInt32("velpercent", element->multiplier.load(std::memory_order_relaxed));
	state->AddInt32("veloffset", element->offset.load(std::memory_order_relaxed));
}

ZEXPORT void SetState(void* elem, BMessage* state)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	if (!element || !state)
		return;
	if (element->panel)
		restore_panel_frame(state, element->panel);
	int32 value;
	if (state->FindInt32("velthreshold", &value) == B_OK)
		element->threshold.store(value, std::memory_order_relaxed);
	if (state->FindInt32("velpercent", &value) == B_OK)
		element->multiplier.store(value, std::memory_order_relaxed);
	if (state->FindInt32("veloffset", &value) == B_OK)
		element->offset.store(value, std::memory_order_relaxed);
	// The sliders bring the settings into their ranges.
	if (element->panel)
		element->panel->update();
}

ZPORT ProcessPacket(void* elem, ZItem*& items, int& count)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	if (element->closed)
		return -1;
	ValueScale scale{element->threshold.load(std::memory_order_relaxed),
		element->multiplier.load(std::memory_order_relaxed), element->offset.load(std::memory_order_relaxed)};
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
