// Tagroll: treats the lowest marks of each event as a small shift
// register and moves every mark in it up one place. The top mark falls
// off or, with recycle, comes back as Mark 1; with prime, an event with no
// mark in the register gains Mark 1. Marks above the register stay.

#include <Packet.h>
#include <Placement.h>
#include <PanelElement.h>
#include <SettingSlider.h>
#include <ZModule.h>

#include <ZMCheckBox.h>
#include <ZMPanel.h>

#include <atomic>

namespace {

const char* defaultlabel = "Tagwipe";

// Panels cascade from (400, 20, 486, 160) and restart at (400, 20).
PanelCascade cascade = PanelCascade::StepDownLeft(BRect(400, 20, 486, 160), BPoint(400, 20));

constexpr uint32 kPrimeBox = 'PRIM';
constexpr uint32 kRecycleBox = 'CYCL';

}  // namespace

class FiltWindow;

// The panel thread writes the settings while port threads read them, each
// word whole. The shift mask and top mark follow the range; the range
// slider recomputes them.
class ZMParam {
public:
	std::atomic<int32> range{8};
	std::atomic<uint8> shiftMask{0xFF};
	std::atomic<uint8> topMark{0x80};
	std::atomic<bool> prime{false};
	std::atomic<bool> recycle{false};
	const char* label = defaultlabel;
	std::atomic<bool> closed{false};
	FiltWindow* panel = nullptr;

	void save(BMessage* state)
	{
		save_value(state, "range", range);
		save_value(state, "prime", prime);
		save_value(state, "recycle", recycle);
	}

	void restore(const BMessage* state)
	{
		read_value(state, "range", range);
		read_value(state, "prime", prime);
		read_value(state, "recycle", recycle);
	}
};

// The range slider: keeps the range and derives the register's mask and
// top mark from it.
class MarkSlider : public SettingSlider<int32> {
public:
	MarkSlider(BRect frame, ZMParam* element)
		: SettingSlider<int32>(frame, 1, 8, &element->range, "Range"), fElement(element)
	{
	}

	using SettingSlider<int32>::ValueAct;
	void ValueAct(long value) override
	{
		SettingSlider<int32>::ValueAct(value);
		fElement->shiftMask.store(uint8((1u << value) - 1), std::memory_order_relaxed);
		fElement->topMark.store(uint8(1u << (value - 1)), std::memory_order_relaxed);
	}

private:
	ZMParam* fElement;
};

class FiltWindow : public ZMPanel {
public:
	FiltWindow(ZMParam* element, BPoint origin);
	void MessageReceived(BMessage* message) override;
	void update();

private:
	ZMParam* fElement;
	MarkSlider* fRange;
	ZMCheckBox* fPrime;
	ZMCheckBox* fRecycle;
};

FiltWindow::FiltWindow(ZMParam* element, BPoint origin)
	: ZMPanel(origin, element, defaultlabel, true), fElement(element)
{
	fRange = new MarkSlider(NextFrameBelow(Bounds().Width() - 2 * Margin(), 36), element);
	AddChild(fRange);
	fRange->SetValue(8);
	fPrime = new ZMCheckBox(NextBelowAtLeft(50, 14), "Prime", "Prime", new BMessage(kPrimeBox));
	fPrime->SetBoundsFromString("Prime", 3, 0);
	AddChild(fPrime);
	fRecycle = new ZMCheckBox(NextFrameRight(60, 14), "Recycle", "Recycle", new BMessage(kRecycleBox));
	fRecycle->SetBoundsFromString("Recycle", 3, 0);
	AddChild(fRecycle);
	SetSizeLimits(50, 500, 40, Bounds().Height());
}

void FiltWindow::MessageReceived(BMessage* message)
{
	switch (message->what) {
		case kPrimeBox:
			fElement->prime.store(fPrime->Value() != 0, std::memory_order_relaxed);
			break;
		case kRecycleBox:
			fElement->recycle.store(fRecycle->Value() != 0, std::memory_order_relaxed);
			break;
		default:
			ZMPanel::MessageReceived(message);
	}
}

void FiltWindow::update()
{
	Lock();
	// Passes the range through ValueAct, which also brings a range outside
	// 1 to 8 back to the slider's ends.
	fRange->SetValue(fElement->range.load(std::memory_order_relaxed));
	fPrime->SetValue(fElement->prime.load(std::memory_order_relaxed));
	fRecycle->SetValue(fElement->recycle.load(std::memory_order_relaxed));
	Unlock();
}

VANTREL_FILTER_MODULE(ZMParam, "Mark MIDI Messages", "Tonvantrel/Tagroll",
	(panel_element::open<ZMParam, FiltWindow>(cascade)))

ZPORT ProcessPacket(void* elem, ZItem*& items, int& count)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	if (element->closed)
		return -1;
	const uint32 mask = element->shiftMask.load(std::memory_order_relaxed);
	const uint32 top = element->topMark.load(std::memory_order_relaxed);
	const bool prime = element->prime.load(std::memory_order_relaxed);
	const bool recycle = element->recycle.load(std::memory_order_relaxed);
	for (int i = 0; i < count; i++) {
		if (items[i].type != Z_MIDI)
			continue;
		for (MIDISeq& event : PacketEvents(items[i].data, kPacketSlots, PacketEvents::kBlankEnds)) {
			const uint32 marks = event.marks;
			const uint32 inside = marks & mask;
			const uint32 carry = (inside & top) != 0 && recycle ? 1 : 0;
			const uint32 shifted = inside != 0 || !prime ? inside << 1 : 1;
			event.marks = uint8((shifted & mask) | carry | (marks & ~mask));
		}
	}
	return 0;
}
