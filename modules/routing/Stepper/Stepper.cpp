// Stepper: a stepping switch selector. It holds a current position (one of
// 16 bits) and a cycle of allowed positions. Each step trigger at "Step
// Control" sends the current position as a one-bit 'SWCH' item out of
// "Switch Out", after which the position advances to the next allowed one,
// wrapping from 16 to 1. Control bits that hit allowed positions move the
// current position there directly.

#include <Firings.h>
#include <Marker.h>
#include <PanelElement.h>
#include <Placement.h>
#include <ZModule.h>

#include <Autolock.h>
#include <RadioButton.h>
#include <StringView.h>
#include <ZMCheckBox.h>
#include <ZMPanel.h>

#include <atomic>
#include <cstdio>

namespace {

const char* defaultlabel = "Multi";
ZMessage splitsetupmsg("Stepping Switch Selector");

PanelCascade cascade = PanelCascade::StepDownLeft(BRect(400, 20, 508, 300));

constexpr uint32 kBoxMessage = 'ckbx';
constexpr uint32 kRadioMessage = 'rbtn';
constexpr int32 kColumnStep = 'step';
// A three-character code: 's', 'e', 't' in the low three bytes.
constexpr int32 kColumnSet = 's' << 16 | 'e' << 8 | 't';
constexpr int32 kColumnCurr = 'curr';
constexpr int kPositions = 16;

// The lowest set bit of bits, or 0.
uint16 lowest_bit(uint16 bits)
{
	return uint16(bits & -bits);
}

// The next allowed position after `current`, wrapping from position 16 to
// 1; `current` itself when nothing is allowed.
uint16 next_position(uint16 current, uint16 set)
{
	if (set == 0)
		return current;
	do {
		current = uint16(current << 1);
		if (current == 0)
			current = 1;
	} while ((current & set) == 0);
	return current;
}

}  // namespace

class FiltWindow;

class ZMParam : public SwitchSource<FiltWindow> {
public:
	ZMParam() : SwitchSource(defaultlabel) {}

	// current = the lowest set bit of bits (no change for 0).
	void setit(unsigned short bits);
	// Advances to the next allowed position.
	void stepit();
	// Moves from `from` to the next allowed position, unless the position
	// was changed meanwhile (a jump or the panel wins).
	void advance(uint16 from);
	// Brings the panel up to date once it has been shown.
	void refresh();

	// Control bits that step ("Step:"), the allowed positions ("Set:") and
	// the current position ("Curr:"); single words shared without a lock.
	std::atomic<uint16> trigger{0};
	std::atomic<uint16> set{0};
	std::atomic<uint16> current{1};

	void shown() { refresh(); }

	void save(BMessage* state)
	{
		save_bool_bits(state, "trigger", trigger, kPositions);
		save_bool_bits(state, "set", set, kPositions);
		save_bool_bits(state, "current", current, kPositions);
	}

	void restore(const BMessage* state)
	{
		read_bool_bits(state, "trigger", trigger, kPositions);
		read_bool_bits(state, "set", set, kPositions);
		read_bool_bits(state, "current", current, kPositions);
	}
};

class FiltWindow : public ZMPanel {
public:
	FiltWindow(ZMParam* element, BPoint origin);
	void MessageReceived(BMessage* message) override;
	// Sets every row from the element.
	void update();

private:
	ZMParam* fElement;
	ZMCheckBox* fStep[kPositions];
	ZMCheckBox* fSet[kPositions];
	BRadioButton* fCurr[kPositions];
};

FiltWindow::FiltWindow(ZMParam* element, BPoint origin)
	: ZMPanel(origin, element, defaultlabel, true), fElement(element)
{
	constexpr float kCellWidth = 24;
	constexpr float kCellHeight = 16;
	const float left = Margin();
	auto cell = [&](int slot, int row) {
		float x = left + float(slot) * kCellWidth;
		float y = Margin() + float(row) * kCellHeight;
		return BRect(x, y, x + kCellWidth - 1, y + kCellHeight - 1);
	};
	const char* headers[4] = {"Step:", "Set:", "", "Curr:"};
	for (int slot = 0; slot < 4; slot++)
		AddChild(new BStringView(cell(slot, 0), "header", headers[slot]));
	for (int b = 0; b < kPositions; b++) {
		int row = b + 1;
		BMessage* step = new BMessage(kBoxMessage);
		step->AddInt8("bit", int8(b));
		step->AddInt32("column", kColumnStep);
		fStep[b] = new ZMCheckBox(cell(0, row), "mark", nullptr, step);
		AddChild(fStep[b]);
		BMessage* set = new BMessage(kBoxMessage);
		set->AddInt8("bit", int8(b));
		set->AddInt32("column", kColumnSet);
		fSet[b] = new ZMCheckBox(cell(1, row), "mark", nullptr, set);
		AddChild(fSet[b]);
		char number[4];
		snprintf(number, sizeof(number), "%2d", b + 1);
		AddChild(new BStringView(cell(2, row), "row", number));
		BMessage* curr = new BMessage(kRadioMessage);
		curr->AddInt8("bit", int8(b));
		curr->AddInt32("column", kColumnCurr);
		fCurr[b] = new BRadioButton(cell(3, row), "chan", nullptr, curr);
		AddChild(fCurr[b]);
	}
	fCurr[0]->SetValue(B_CONTROL_ON);
}

void FiltWindow::MessageReceived(BMessage* message)
{
	switch (message->what) {
		case kRadioMessage: {
			int8 bit;
			// Any position may be chosen, allowed or not.
			if (message->FindInt8("bit", &bit) == B_OK && bit >= 0 && bit < kPositions)
				fElement->current = uint16(1u << bit);
			break;
		}
		case kBoxMessage: {
			void* source = nullptr;
			int8 bit;
			int32 column;
			if (message->FindPointer("source", &source) != B_OK || !source
				|| message->FindInt8("bit", &bit) != B_OK || bit < 0 || bit >= kPositions
				|| message->FindInt32("column", &column) != B_OK)
				break;
			std::atomic<uint16>* bits = column == kColumnStep ? &fElement->trigger
				: column == kColumnSet ? &fElement->set : nullptr;
			if (!bits)
				break;
			uint16 mask = uint16(1u << bit);
			if (static_cast<BControl*>(source)->Value() != 0)
				bits->fetch_or(mask);
			else
				bits->fetch_and(uint16(~mask));
			break;
		}
		default:
			ZMPanel::MessageReceived(message);
	}
}

void FiltWindow::update()
{
	BAutolock lock(this);
	uint16 trigger = fElement->trigger;
	uint16 set = fElement->set;
	uint16 current = fElement->current;
	for (int b = 0; b < kPositions; b++) {
		fStep[b]->SetValue((trigger >> b) & 1);
		fSet[b]->SetValue((set >> b) & 1);
		if ((current >> b) & 1)
			fCurr[b]->SetValue(B_CONTROL_ON);
	}
	// A position of no bit (only SetState can make one) shows no button.
	if (current == 0)
		for (BRadioButton* button : fCurr)
			button->SetValue(B_CONTROL_OFF);
}

void ZMParam::setit(unsigned short bits)
{
	uint16 bit = lowest_bit(uint16(bits));
	if (bit == 0)
		return;
	current = bit;
	refresh();
}

void ZMParam::stepit()
{
	advance(current);
}

void ZMParam::advance(uint16 from)
{
	uint16 to = next_position(from, set);
	if (to != from && current.compare_exchange_strong(from, to))
		refresh();
}

void ZMParam::refresh()
{
	link.WithLocked<FiltWindow>([](FiltWindow* window) { window->update(); });
}

namespace {

ZMParam* element_of(void* elem)
{
	return static_cast<ZMParam*>(elem);
}

}  // namespace

ZPORT ProcessDirector(void* elem, ZItem*& items, int& count);
ZPORT ProcessTrigIn(void* elem, ZItem*& items, int& count);

ZEXPORT BMessage* ZM_Init()
{
	add_port(&splitsetupmsg, Z_DSRC, "Switch Out", ProcessDirector);
	add_port(&splitsetupmsg, Z_FILT, "Step Control", ProcessTrigIn);
	add_help(&splitsetupmsg, "Stepper");
	return &splitsetupmsg;
}

ZEXPORT void* OpenElem()
{
	return panel_element::open<ZMParam, FiltWindow>(cascade);
}

VANTREL_PANEL_ELEMENT_EXPORTS(ZMParam)

ZPORT ProcessTrigIn(void* elem, ZItem*& items, int& count)
{
	ZMParam* element = element_of(elem);
	if (element->closed)
		return -1;
	uint32 bits = 0;
	for (int i = 0; i < count; i++) {
		const ZItem& item = items[i];
		if (item.type == Z_SWCH) {
			bits = uint32(zvalue(item));
		} else if (item.type == Z_CTRL) {
			uint32 word = uint32(zvalue(item));
			if ((word & 0xFF) == 1)
				bits |= 1u << ((word >> 16) % 32);
		}
	}
	uint16 set = element->set;
	if (uint16(bits) & set)
		element->setit(uint16(bits) & set);
	if ((bits & element->trigger) == 0)
		return 0;
	uint16 current = element->current;
	if (current & set)
		element->firings.Fire();  // the source sends current, then advances
	else if (set != 0)
		element->advance(current);  // resynchronise onto the cycle, unsent
	return 0;
}

ZPORT ProcessDirector(void* elem, ZItem*& items, int& count)
{
	ZMParam* element = element_of(elem);
	if (element->closed || !element->firings.Await())
		return -1;
	uint16 current = element->current;
	send_value_item(items, count, Z_SWCH, int32(current));
	element->advance(current);
	return 0;
}
