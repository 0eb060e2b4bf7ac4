// Drawbars: nine organ-style drawbars. Each bar sends a control change on
// channel 1 to its own controller (CC base + bar), with a value that maps
// the bar's level (how far it is pulled out) onto Min to Max. In "When
// Set" mode a bar sends when the user lets go of it, in "Continuous" mode
// at every step of a drag; "Send All" sends every bar.

#include <Placement.h>
#include <TravellerElement.h>
#include <ZModule.h>

#include <MenuBar.h>
#include <MenuItem.h>
#include <PopUpMenu.h>
#include <Slider.h>
#include <ZMButton.h>
#include <ZMPanel.h>
#include <ZMValueControl.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* defaultlabel = "Source";
// The module description that ZM_Init fills with the port and help entries and hands back.
ZMessage setupmsg("Drawbars");

PanelCascade panelRect = PanelCascade::StepDownLeft(BRect(380, 20, 560, 300));

constexpr int kBars = 9;
// Steps allowed by the Steps field (lower bound) and by restore (both bounds).
constexpr int32 kMinSteps = 4;
constexpr int32 kMaxSteps = 127;

enum : uint32 {
	kModeMessage = 'mode',
	kSliderUp = 'smup',
	kSendAll = 'okbt',
	kBaseEntry = 'ccbs',
	kRangeEntry = 'brng',
	kMinEntry = 'vmin',
	kMaxEntry = 'vmax',
};

// Stored in ZMParam::mode and saved under "mode"; each value is also the index of its item in the
// Mode menu.
enum : int32 {
	kWhenSet = 0,
	kContinuous = 1,
};

const rgb_color kBrown = make_color(100, 0, 0);
const rgb_color kWhite = make_color(255, 255, 255);
const rgb_color kBlack = make_color(0, 0, 0);
// One thumb colour per bar, indexed by bar number.
const rgb_color kThumbColors[kBars] = {kBrown, kBrown, kWhite, kWhite, kBlack, kWhite, kBlack, kBlack, kWhite};
const rgb_color kThumbOutline = make_color(100, 100, 100);
const rgb_color kBarColor = make_color(0, 0, 180);

// How many hash marks a bar of 0 to steps shows: few enough to read.
int32 hash_count(int32 steps)
{
	// Odd step counts are rounded up to even, and counts above 16 are thinned. Steps 8 gives 9
	// marks; 20 gives 10, then 11; 17 gives 18, then 8, then 9; 127 gives 128, then 128 / 8 = 16,
	// then 17.
	int32 m = steps + (steps % 2 != 0 ? 1 : 0);
	if (m > 16) {
		if (m % 10 == 0)
			m = m < 40 ? 10 : m / 10;
		else
			m = m % 8 == 0 && m >= 32 ? m / 8 : 8;
	}
	return m + 1;
}

}  // namespace

class FiltWindow;

// The panel thread writes the settings, the bar positions and the changed
// flags; the port reads them and clears the flags. Each is one word.
class ZMParam : public HeldTraveller<FiltWindow> {
public:
	ZMParam() : HeldTraveller(defaultlabel)
	{
		// 8 equals the default steps, so every bar starts at rest (level 0).
		for (auto& position : positions)
			position.store(8, std::memory_order_relaxed);
	}

	// Asks for a packet while there is a controller to send to.
	void sendPacket()
	{
		// A negative CC base means nothing is sent and no packet is requested.
		if (ccBase.load(std::memory_order_relaxed) >= 0)
			traveller.Request();
	}

	// Bar b sends on controller ccBase + b, so the default sends on controllers 20 to 28.
	std::atomic<int32> ccBase{20};
	std::atomic<int32> steps{8};
	std::atomic<int32> min{0};
	std::atomic<int32> max{127};
	// Slider value of each bar: steps at rest, 0 fully pulled out.
	std::atomic<int32> positions[kBars];
	// Set by the panel and cleared by the port, so each change is sent once.
	std::atomic<bool> changed[kBars] = {};
	std::atomic<int32> mode{kWhenSet};

	void save(BMessage* state);
	void restore(const BMessage* state);
};

// A vertical drawbar: value steps is the rest position (level 0), value 0
// fully pulled out. Every change records the position and marks the bar.
class VSlider : public BSlider {
public:
	VSlider(BRect frame, const char* name, int32 steps, ZMParam* element, int bar)
		: BSlider(frame, name, nullptr, new BMessage(kSliderUp), 0, steps, B_VERTICAL, B_BLOCK_THUMB,
			  B_FOLLOW_LEFT | B_FOLLOW_TOP),
		  fElement(element),
		  fPosition(&element->positions[bar]),
		  fChanged(&element->changed[bar])
	{
		SetThumbColor(kThumbColors[bar]);
		SetBarColor(kBarColor);
		SetHashes(steps);
	}

	void SetValue(int32 value) override
	{
		BSlider::SetValue(value);
		fPosition->store(Value(), std::memory_order_release);
		// Stored after the position with release ordering. The port's acquire exchange of this
		// flag therefore sees a position at least this new.
		fChanged->store(true, std::memory_order_release);
		// Runs for every SetValue, including those from MakeSliders and update, not only for
		// drags.
		ValueAct(Value());
	}

	virtual void ValueAct(long)
	{
		if (fElement->mode.load(std::memory_order_relaxed) == kContinuous)
			fElement->sendPacket();
	}

	void Draw(BRect updateRect) override
	{
		BSlider::Draw(updateRect);
		// Drawn again after the base drawing so the custom knob sits on top.
		DrawThumb();
	}

	// A rounded knob in the bar's colour, outlined in grey.
	void DrawThumb() override
	{
		BPoint centre = ThumbCenter();
		float width = Bounds().Width() - 2;
		// A 16-pixel-wide slider gives width 14 and height 10.5; the height never drops below 8.
		float height = std::max(8.0f, width * 0.75f);
		BRect knob(centre.x - width / 2, centre.y - height / 2, centre.x + width / 2, centre.y + height / 2);
		rgb_color high = HighColor();
		SetHighColor(ThumbColor());
		FillRoundRect(knob, width / 5, height / 7);
		SetHighColor(kThumbOutline);
		StrokeRoundRect(knob, width / 5, height / 7);
		// Puts back the caller's high colour so later drawing is unaffected.
		SetHighColor(high);
	}

	void SetHashes(long steps)
	{
		SetHashMarks(B_HASH_MARKS_BOTH);
		SetHashMarkCount(hash_count(int32(steps)));
	}

private:
	ZMParam* fElement;
	std::atomic<int32>* fPosition;
	std::atomic<bool>* fChanged;
};

class FiltWindow : public ZMPanel {
public:
	FiltWindow(ZMParam* element, BPoint origin);
	void MessageReceived(BMessage* message) override;
	// Callers other than the panel thread hold the window's lock.
	void MakeSliders(float height);
	void ReplaceSliders();
	void update();

private:
	int32 EnteredValue(ZMValueControl* control) const { return int32(strtol(control->Text(), nullptr, 10)); }
	static void SetNumber(ZMValueControl* control, int32 value);

	ZMParam* fElement;
	// Null until MakeSliders runs; ReplaceSliders depends on that.
	VSlider* fSliders[kBars] = {};
	BRect fSliderArea;
	ZMValueControl* fBase;
	ZMValueControl* fRange;
	ZMValueControl* fMin;
	ZMValueControl* fMax;
	BPopUpMenu* fMode;
};

FiltWindow::FiltWindow(ZMParam* element, BPoint origin)
	: ZMPanel(origin, element, defaultlabel, true), fElement(element)
{
	BMenuBar* bar = new BMenuBar(BRect(0, 0, 176, 18), "menu bar", B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP);
	fMode = new BPopUpMenu("Mode", true, true);
	const char* modes[] = {"When Set", "Continuous"};
	for (int32 m = 0; m < 2; m++) {
		BMessage* message = new BMessage(kModeMessage);
		message->AddInt8("mode", int8(m));
		fMode->AddItem(new BMenuItem(modes[m], message));
	}
	fMode->ItemAt(0)->SetMarked(true);
	bar->AddItem(fMode);
	AddChild(bar);

	// Nine bars 19 pixels apart, each 16 wide, fill 9 * 19 - 3 = 168 pixels; the top sits below
	// the 18-pixel menu bar.
	fSliderArea = BRect(Margin(), 22, Margin() + kBars * 19 - 3, 182);
	MakeSliders(fSliderArea.Height());

	AddChild(new ZMButton(NextBelowAtLeft(80, 20), "SEND button", "Send All", new BMessage(kSendAll), 8, 0));
	struct {
		const char* label;
		const char* name;
		uint32 what;
		ZMValueControl** control;
	} fields[] = {
		{"CC Base:", "Base", kBaseEntry, &fBase},
		{"Steps:", "Range", kRangeEntry, &fRange},
		{"Min:", "Min", kMinEntry, &fMin},
		{"Max:", "Max", kMaxEntry, &fMax},
	};
	for (int i = 0; i < 4; i++) {
		// Two rows of two.
		BRect frame = i % 2 == 0 ? NextBelowAtLeft(84, 18) : NextFrameRight(84, 18);
		ZMValueControl* control = new ZMValueControl(frame, fields[i].name, fields[i].label,
			new BMessage(fields[i].what));
		control->Constrain(2, 127, 0);
		*fields[i].control = control;
		AddChild(control);
	}
	SetSizeLimits(120, 1200, 180, 1200);
	// Fills the fields, slider positions and mode mark from the element.
	update();
}

void FiltWindow::SetNumber(ZMValueControl* control, int32 value)
{
	char text[16];
	snprintf(text, sizeof(text), "%ld", long(value));
	// Leaves the field alone when it already shows the number.
	if (strcmp(text, control->Text()) != 0)
		control->SetText(text);
}

void FiltWindow::MakeSliders(float height)
{
	// Read once so all nine bars share one range.
	int32 steps = fElement->steps.load(std::memory_order_relaxed);
	for (int bar = 0; bar < kBars; bar++) {
		char name[16];
		snprintf(name, sizeof(name), "drawbar%d", bar);
		float left = fSliderArea.left + float(bar) * 19;
		BRect frame(left, fSliderArea.top, left + 16, fSliderArea.top + height);
		fSliders[bar] = new VSlider(frame, name, steps, fElement, bar);
		// Goes through VSlider::SetValue, so the bar's stored position becomes steps and the bar
		// is marked changed.
		fSliders[bar]->SetValue(steps);
		AddChild(fSliders[bar]);
	}
}

void FiltWindow::ReplaceSliders()
{
	float height = fSliderArea.Height();
	// Keeps the current sliders' height when there are sliders, otherwise uses the area's height.
	if (fSliders[0])
		height = fSliders[0]->Frame().Height();
	for (VSlider*& slider : fSliders) {
		if (slider) {
			// Detached from the window before being deleted.
			slider->RemoveSelf();
			delete slider;
			slider = nullptr;
		}
	}
	MakeSliders(height);
}

void FiltWindow::update()
{
	Lock();
	SetNumber(fBase, fElement->ccBase.load(std::memory_order_relaxed));
	SetNumber(fRange, fElement->steps.load(std::memory_order_relaxed));
	SetNumber(fMin, fElement->min.load(std::memory_order_relaxed));
	SetNumber(fMax, fElement->max.load(std::memory_order_relaxed));
	for (int bar = 0; bar < kBars; bar++) {
		int32 position = fElement->positions[bar].load(std::memory_order_relaxed);
		// Only differing bars are set, since each SetValue marks the bar changed and may send in
		// Continuous mode.
		if (fSliders[bar] && fSliders[bar]->Value() != position)
			fSliders[bar]->SetValue(position);
	}
	if (BMenuItem* item = fMode->ItemAt(fElement->mode.load(std::memory_order_relaxed) == kContinuous ? 1 : 0))
		item->SetMarked(true);
	Unlock();
}

void FiltWindow::MessageReceived(BMessage* message)
{
	switch (message->what) {
		case kModeMessage: {
			int8 mode;
			if (message->FindInt8("mode", &mode) == B_OK)
				fElement->mode.store(mode == kContinuous ? kContinuous : kWhenSet, std::memory_order_relaxed);
			break;
		}
		case kSliderUp:
			// On release only When Set sends; in Continuous mode every step of the drag has
			// already sent.
			if (fElement->mode.load(std::memory_order_relaxed) == kWhenSet)
				fElement->sendPacket();
			break;
		case kSendAll:
			// Marks all nine bars, so the port sends each one whose controller lies in 0 to 127.
			for (auto& changed : fElement->changed)
				changed.store(true, std::memory_order_release);
			fElement->sendPacket();
			break;
		case kBaseEntry:
			// Not range-checked here: the port skips controllers outside 0 to 127, and a negative
			// base stops requests altogether.
			fElement->ccBase.store(EnteredValue(fBase), std::memory_order_relaxed);
			break;
		case kRangeEntry: {
			int32 steps = EnteredValue(fRange);
			// Counts below 4 are raised to 4, and the field is rewritten to show that.
			if (steps < kMinSteps) {
				steps = kMinSteps;
				SetNumber(fRange, steps);
			}
			if (steps != fElement->steps.load(std::memory_order_relaxed)) {
				fElement->steps.store(steps, std::memory_order_relaxed);
				// Only on a real change, since the new sliders all start at rest.
				ReplaceSliders();
			}
			break;
		}
		case kMinEntry:
			fElement->min.store(EnteredValue(fMin), std::memory_order_relaxed);
			break;
		case kMaxEntry:
			fElement->max.store(EnteredValue(fMax), std::memory_order_relaxed);
			break;
		default:
			ZMPanel::MessageReceived(message);
	}
}

// Declared ahead because ZM_Init registers it before its definition.
ZPORT ProcessPacket(void* elem, ZItem*& items, int& count);

ZEXPORT BMessage* ZM_Init()
{
	add_port(&setupmsg, Z_DSRC, "Drawbars", ProcessPacket);
	add_help(&setupmsg, "Tonvantrel/Drawbars");
	return &setupmsg;
}

void ZMParam::save(BMessage* state)
{
	int32 bars = steps.load(std::memory_order_relaxed);
	save_value(state, "mode", mode);
	save_value(state, "cntrlr_base", ccBase);
	state->AddInt32("bar_range", bars);
	save_value(state, "val_min", min);
	save_value(state, "val_max", max);
	char key[] = "drawbar0";
	for (int bar = 0; bar < kBars; bar++) {
		key[7] = char('0' + bar);
		// Saved as the level, steps minus position: with steps 8, position 3 is saved as 5.
		state->AddInt32(key, bars - positions[bar].load(std::memory_order_relaxed));
	}
}

void ZMParam::restore(const BMessage* state)
{
	int32 value;
	int32 bars = steps.load(std::memory_order_relaxed);
	// The older "controller" key sets eight steps sending 0 to 8. Keys read later can still
	// override each of these values.
	if (state->FindInt32("controller", &value) == B_OK) {
		// The older form: eight steps sent as they are.
		ccBase.store(value, std::memory_order_relaxed);
		bars = 8;
		min.store(0, std::memory_order_relaxed);
		max.store(8, std::memory_order_relaxed);
	}
	read_value(state, "cntrlr_base", ccBase);
	// A bar needs at least one step, and the panel admits 4 to 127.
	if (state->FindInt32("bar_range", &value) == B_OK)
		bars = std::clamp(value, kMinSteps, kMaxSteps);
	if (bars != steps.load(std::memory_order_relaxed)) {
		steps.store(bars, std::memory_order_relaxed);
		if (panel) {
			// restore may run outside the panel thread, so the window is locked around the
			// rebuild.
			panel->Lock();
			// The rebuild sets every bar to rest, so it has to come before the saved levels are
			// read below.
			panel->ReplaceSliders();
			panel->Unlock();
		}
	}
	read_value(state, "val_min", min);
	read_value(state, "val_max", max);
	if (state->FindInt32("mode", &value) == B_OK)
		mode.store(value == kContinuous ? kContinuous : kWhenSet, std::memory_order_relaxed);
	char key[] = "drawbar0";
	for (int bar = 0; bar < kBars; bar++) {
		key[7] = char('0' + bar);
		if (state->FindInt32(key, &value) == B_OK) {
			// Position is bars minus level, worked out in 64 bits so an extreme saved level cannot
			// overflow, then clamped to int32. The bar is not marked changed.
			int64 position = std::clamp(int64(bars) - int64(value), int64(INT32_MIN), int64(INT32_MAX));
			positions[bar].store(int32(position), std::memory_order_relaxed);
		}
	}
}

ZEXPORT void* OpenElem()
{
	return panel_element::open<ZMParam, FiltWindow>(panelRect);
}

VANTREL_PANEL_ELEMENT_EXPORTS(ZMParam)
VANTREL_LOAD_COMPLETE(ZMParam)

ZPORT ProcessPacket(void* elem, ZItem*& items, int& count)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	return element->traveller.Serve(items, count, [element](PacketWriter& packet) {
		int32 base = element->ccBase.load(std::memory_order_relaxed);
		int32 steps = element->steps.load(std::memory_order_relaxed);
		int32 min = element->min.load(std::memory_order_relaxed);
		// With steps 8, min 0 and max 127 the scale is 15.875. If max is below min, the scale is
		// negative.
		float scale = (float(element->max.load(std::memory_order_relaxed)) - float(min)) / float(steps);
		for (int bar = 0; bar < kBars; bar++) {
			// exchange reads and clears the flag in one step, pairing with the panel's release
			// store.
			if (!element->changed[bar].exchange(false, std::memory_order_acq_rel))
				continue;
			// Controllers past 127 do not exist: a data byte with the high
			// bit set would read as a status byte downstream.
			int32 controller = base + bar;
			if (controller < 0 || controller > 127)
				continue;
			float level = float(steps) - float(element->positions[bar].load(std::memory_order_acquire));
			// Level 5 gives 5 * 15.875 + 0.5 = 79.875, sent as 79. Level 8 gives 127.5, sent as
			// 127.
			float value = level * scale + 0.5f + float(min);
			// Truncated toward zero; kept to the seven bits of a data byte.
			uint8 data = value >= 127 ? 127 : value > 0 ? uint8(value) : 0;
			// Control change on channel 1, with no marks.
			packet.put(MIDISeq{0xB0, uint8(controller), data, 0});
		}
	});
}
