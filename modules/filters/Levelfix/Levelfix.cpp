// Levelfix: rescales the value byte of note, key-pressure, controller and
// channel-pressure events: (value - threshold) * multiplier / 100 +
// offset, at most 127. With blocking on, a run of events that all come out
// at 0, or all at 127, is cut to its first event. Releases (note-offs and
// note-ons of velocity 0) are never cut, and always leave as releases: a
// dropped or sounding release would leave its note hanging.

#include <Packet.h>
#include <PacketRewrite.h>
#include <PanelElement.h>
#include <Placement.h>
#include <ScaleSliders.h>
#include <ZModule.h>

#include <ZMCheckBox.h>
#include <ZMPanel.h>

#include <algorithm>
#include <atomic>

namespace {

const char* defaultlabel = "Filter";

PanelCascade cascade = PanelCascade::StepDownLeft(BRect(360, 20, 640, 250));

constexpr uint32 kDontBlock = 'dbck';

}  // namespace

class FiltWindow;

// The panel thread writes the settings whole; ports read them every call.
// The zero-seen and maximum-seen flags belong to the port: they carry a
// run of extremes from one packet and call to the next.
class ZMParam : public ScaleSettings {
public:
	std::atomic<bool> zeroSeen{true};
	std::atomic<bool> maximumSeen{true};
	std::atomic<bool> block{true};
	const char* label = defaultlabel;
	std::atomic<bool> closed{false};
	FiltWindow* panel = nullptr;

	void save(BMessage* state)
	{
		Save(state, "val");
		save_value(state, "block", block);
	}

	void restore(const BMessage* state)
	{
		Restore(state, "val");
		read_value(state, "block", block);
	}
};

class FiltWindow : public ZMPanel {
public:
	FiltWindow(ZMParam* element, BPoint origin);
	void MessageReceived(BMessage* message) override;
	void update();

private:
	ZMParam* fElement;
	ScaleSliders fSliders;
	ZMCheckBox* fDontBlock;
};

FiltWindow::FiltWindow(ZMParam* element, BPoint origin)
	: ZMPanel(origin, element, defaultlabel, true), fElement(element)
{
	fSliders.Build(this, *element, element, {"Threshold:", "Multiplier (%):", "Offset:"});
	fDontBlock = new ZMCheckBox(NextFrameBelow(120, 16), "strict", "Don't Block", new BMessage(kDontBlock));
	fDontBlock->SetBoundsFromString("Don't Block", 3, 0);
	AddChild(fDontBlock);
}

void FiltWindow::MessageReceived(BMessage* message)
{
	if (message->what == kDontBlock) {
		fElement->block.store(fDontBlock->Value() == 0, std::memory_order_relaxed);
		return;
	}
	ZMPanel::MessageReceived(message);
}

void FiltWindow::update()
{
	Lock();
	fSliders.Reload();
	fDontBlock->SetValue(fElement->block.load(std::memory_order_relaxed) ? 0 : 1);
	Unlock();
}

VANTREL_FILTER_MODULE(ZMParam, "Adjust Event Value", "Tonvantrel/Levelfix",
	(panel_element::open<ZMParam, FiltWindow>(cascade)))

namespace {

// Which byte of an event holds its value, by (status >> 4) & 7: data2 for
// note-off, note-on, key pressure and control change, data1 for channel
// pressure, none for program change, pitch bend and system messages.
enum ValueByte : uint8 { kNone, kData1, kData2 };
constexpr ValueByte kValueByte[8] = {kData2, kData2, kData2, kData2, kNone, kData1, kNone, kNone};

}  // namespace

ZPORT ProcessPacket(void* elem, ZItem*& items, int& count)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	if (element->closed)
		return -1;
	const ValueScale scale = element->Load();
	bool block = element->block.load(std::memory_order_relaxed);
	bool zeroSeen = element->zeroSeen.load(std::memory_order_relaxed);
	bool maximumSeen = element->maximumSeen.load(std::memory_order_relaxed);
	for (int i = 0; i < count; i++) {
		if (items[i].type != Z_MIDI || !items[i].data)
			continue;
		// Events are read and kept through local copies; kept ones move
		// down to the next free slot.
		MIDISeq* events = packet_of(items[i]);
		int kept = 0;
		for (int slot = 0; slot < kPacketSlots; slot++) {
			MIDISeq event = events[slot];
			if (event.status == 0)
				break;
			ValueByte which = kValueByte[event_class(event.status)];
			if (is_note_release(event)) {
				// A release takes its part in the runs of extremes but is
				// never dropped; a note-on of velocity 0 keeps velocity 0.
				int32 scaled = std::max(scale.Scaled(event.data2), int32(0));
				zeroSeen = scaled == 0 && block;
				if ((event.status & 0x70) == 0x00)
					event.data2 = ValueScale::WithOffset(scaled, scale.offset);
				maximumSeen = event.data2 == 127 && block;
			} else if (which != kNone) {
				int32 scaled = scale.Scaled(which == kData2 ? event.data2 : event.data1);
				if (scaled < 0)
					scaled = 0;
				if (scaled == 0 && block) {
					if (zeroSeen)
						continue;
					zeroSeen = true;
				} else {
					zeroSeen = false;
				}
				uint8 value = ValueScale::WithOffset(scaled, scale.offset);
				if (which == kData2)
					event.data2 = value;
				else
					event.data1 = value;
				if (value == 127 && block) {
					if (maximumSeen)
						continue;
					maximumSeen = true;
				} else {
					maximumSeen = false;
				}
			}
			events[kept++] = event;
		}
		if (kept < kPacketSlots)
			events[kept] = MIDISeq{0, 0, 0, 0};
	}
	element->zeroSeen.store(zeroSeen, std::memory_order_relaxed);
	element->maximumSeen.store(maximumSeen, std::memory_order_relaxed);
	return 0;
}
