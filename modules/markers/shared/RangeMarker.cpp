// A range marker: sets the chosen mark on the events of its message
// classes whose tested data byte lies inside (or outside) the range set
// by two sliders; everything passes on unchanged otherwise.

#include "RangeMarker.h"

#include <Marker.h>
#include <Placement.h>
#include <PanelElement.h>
#include <SettingSlider.h>
#include <ZModule.h>

#include <MenuBar.h>
#include <MenuItem.h>
#include <PopUpMenu.h>
#include <ZMPanel.h>

#include <atomic>

namespace {

// Panels cascade from (400, 20, 640, 180) and restart at (20, 20).
PanelCascade cascade = PanelCascade::StepDownLeft(BRect(400, 20, 640, 180));

// The value carried in "mode" is the item's index in kModeNames and is stored as within: 0 for
// outside the range, 1 for within it.
constexpr uint32 kModeMessage = 'MODE';
const char* kModeNames[2] = {"Outside Range", "Within Range"};

}  // namespace

class RangePanel;

// Holds the element's settings; the panel reads mark, within, low and high with relaxed atomic
// loads.
class ZMParam : public RangeSettings {
public:
	const char* label = kRangeMarker.defaultLabel;
	// Checked first in ProcessPacket: once true, the packet is left as it is and -1 is returned.
	std::atomic<bool> closed{false};
	RangePanel* panel = nullptr;

	// The keys written here are the ones the tests read back as int32 values.
	void save(BMessage* state)
	{
		save_mark(state, mark);
		save_value(state, "within", within);
		save_value(state, "rangelow", low);
		save_value(state, "rangehigh", high);
	}

	// A key absent from the message leaves its setting as it was.
	void restore(const BMessage* state)
	{
		read_value(state, "rangelow", low);
		read_value(state, "rangehigh", high);
		read_value(state, "within", within);
		read_mark(state, mark);
	}
};

class RangePanel : public ZMPanel {
public:
	RangePanel(ZMParam* element, BPoint origin);
	void MessageReceived(BMessage* message) override;
	void update();

private:
	ZMParam* fElement;
	BPopUpMenu* fMarkMenu = nullptr;
	BPopUpMenu* fModeMenu = nullptr;
	ZMSlider* fLow = nullptr;
	ZMSlider* fHigh = nullptr;
};

RangePanel::RangePanel(ZMParam* element, BPoint origin)
	: ZMPanel(origin, element, kRangeMarker.defaultLabel, true), fElement(element)
{
	const float width = Bounds().Width();
	// The mark menu becomes the bar's first item and the mode menu is added after it, so the mode
	// menu is submenu 1.
	BMenuBar* bar = make_mark_menu_bar(BRect(0, 0, width, 18), &fMarkMenu);
	fModeMenu = new BPopUpMenu("Mode", true, true);
	for (int32 mode = 0; mode < 2; mode++) {
		BMessage* message = new BMessage(kModeMessage);
		message->AddInt32("mode", mode);
		fModeMenu->AddItem(new BMenuItem(kModeNames[mode], message));
	}
	// "Within Range" starts marked, matching the default within of 1.
	fModeMenu->ItemAt(1)->SetMarked(true);
	bar->AddItem(fModeMenu);
	AddChild(bar);
	const float sliderWidth = width - 2 * Margin();
	// Each slider is bound directly to the element's low or high setting over 0 to 127.
	fLow = new SettingSlider<int32>(NextBelowAtLeft(sliderWidth, 36), 0, 127, &element->low, "Low Limit");
	AddChild(fLow);
	fHigh = new SettingSlider<int32>(NextFrameBelow(sliderWidth, 36), 0, 127, &element->high, "High Limit");
	AddChild(fHigh);
	// Width may range from 140 to 1200; height is bounded by the module's minimum and the panel's
	// built height.
	SetSizeLimits(140, 1200, kRangeMarker.minHeight, Bounds().Height());
}

void RangePanel::MessageReceived(BMessage* message)
{
	// Mark-menu messages are handled first and store into mark; only other messages reach the
	// switch.
	if (take_mark(message, fElement->mark))
		return;
	switch (message->what) {
		case kModeMessage: {
			int32 mode;
			if (message->FindInt32("mode", &mode) == B_OK)
				fElement->within.store(mode, std::memory_order_relaxed);
			break;
		}
		default:
			ZMPanel::MessageReceived(message);
	}
}

void RangePanel::update()
{
	Lock();
	show_mark(fMarkMenu, fElement->mark.load(std::memory_order_relaxed));
	fLow->SetValue(fElement->low.load(std::memory_order_relaxed));
	fHigh->SetValue(fElement->high.load(std::memory_order_relaxed));
	// Any nonzero within selects item 1, and zero selects item 0.
	if (BMenuItem* item = fModeMenu->ItemAt(fElement->within.load(std::memory_order_relaxed) != 0 ? 1 : 0))
		item->SetMarked(true);
	Unlock();
}

VANTREL_FILTER_MODULE(ZMParam, kRangeMarker.description, kRangeMarker.help,
	(panel_element::open<ZMParam, RangePanel>(cascade)))

ZPORT ProcessPacket(void* elem, ZItem*& items, int& count)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	if (element->closed)
		return -1;
	// Each module's own rule decides which message classes and data byte are tested.
	mark_range(kRangeMarker.rule, *element, items, count);
	return 0;
}
