// The chord selector's panel: the RESET menu and the channel-mode pop-up,
// the chord-type and root boxes, the key-count sliders and the options.

#include "Triadpick.h"

#include <Placement.h>

#include <Menu.h>
#include <MenuBar.h>
#include <MenuItem.h>
#include <PopUpMenu.h>
#include <Screen.h>
#include <StringView.h>
#include <ZMCheckBox.h>
#include <ZMPanel.h>
#include <ZMSlider.h>

#include <cstdio>

namespace {

// Command codes for the panel's controls, which MessageReceived dispatches on. The chord-type
// boxes and the root boxes share kBoxMessage and are told apart by whether the message carries a
// "chord" or a "root" index.
constexpr uint32 kResetMessage = 'rset';
constexpr uint32 kChannelMessage = 'chan';
constexpr uint32 kBoxMessage = 'ckbx';
constexpr uint32 kStrictMessage = 'stct';
constexpr uint32 kNewOnlyMessage = 'newo';

// panelRect starts at (150, 10, 510, 400) and moves 20 left and 10 down
// per panel, back to (150, 10) once it would leave the main screen.
class Cascade {
public:
	// Hands out the current origin, then moves the frame for the next caller. The first call
	// returns (150, 10). The second returns (130, 20). Only the frame's bottom edge is checked
	// against the screen. With a screen bottom of 768, the 37th move brings the bottom to 400 +
	// 370 = 770, so the 37th call returns its origin and resets the frame, and the 38th call
	// returns (150, 10).
	BPoint Next()
	{
		BPoint origin = fFrame.LeftTop();
		fFrame.OffsetBy(-20, 10);
		if (fFrame.bottom > BScreen().Frame().bottom)
			fFrame.OffsetTo(150, 10);
		return origin;
	}

private:
	BRect fFrame{150, 10, 510, 400};
};

// There is one cascade for every panel made in this file, so each create_panel call takes the next
// origin.
Cascade panelRect;

// The chord-type boxes sit in two columns of this width, and the menu bar and sliders are sized to
// span both.
constexpr float kBoxWidth = 170;
constexpr float kBoxHeight = 16;
constexpr float kRootWidth = 80;

}  // namespace

// A static text that passes mouse clicks on to its parent view.
class ZMBgndString : public BStringView {
public:
	ZMBgndString(BRect frame, const char* name, const char* text) : BStringView(frame, name, text) {}

	// The point is converted into the parent's coordinates so the parent handles the click where
	// it fell on the text. With no parent, the click is dropped.
	void MouseDown(BPoint where) override
	{
		if (BView* parent = Parent())
			parent->MouseDown(ConvertToParent(where));
	}
};

// A key-count slider: the element's bound is a word the input port reads,
// so the slider keeps its own value and stores each change into the bound.
class KeySlider : public ZMSlider {
public:
	// The slider's range is 1 to 8, and ZMSlider is given fShown, not the atomic bound.
	KeySlider(BRect frame, const char* label, ZMParam* params, std::atomic<int32>* bound)
		: ZMSlider(frame, 1, 8, &fShown, label, params), fBound(bound)
	{
	}

	// fQuiet is set only inside ShowBound. Any ValueAct that SetValue leads to then leaves the
	// bound alone, so a loaded 12 is not replaced by the slider's 8.
	void ValueAct(long value) override
	{
		if (!fQuiet)
			fBound->store(int32(value), std::memory_order_relaxed);
	}

	// Shows the bound without writing it back (a loaded bound may lie
	// outside the slider's range).
	void ShowBound(int32 value)
	{
		fQuiet = true;
		SetValue(value);
		fQuiet = false;
	}

private:
	// The value ZMSlider itself reads and writes.
	long fShown = 1;
	std::atomic<int32>* fBound;
	bool fQuiet = false;
};

class FiltWindow : public ZMPanel {
public:
	FiltWindow(BPoint origin, ZMParam* params);
	void MessageReceived(BMessage* message) override;
	// Brings the controls up to date; the caller holds the lock.
	void update();

private:
	ZMParam* fParams;
	BPopUpMenu* fChannelMenu;
	ZMCheckBox* fTypeBoxes[kChordTypes];
	ZMCheckBox* fRootBoxes[kRoots];
	KeySlider* fMinKeys;
	KeySlider* fMaxKeys;
	ZMCheckBox* fStrict;
	ZMCheckBox* fNewOnly;
};

FiltWindow::FiltWindow(BPoint origin, ZMParam* params)
	: ZMPanel(origin, params, params->label, true), fParams(params)
{
	// The window stays locked while children are added and update() runs, because update() expects
	// its caller to hold the lock.
	Lock();
	const float left = Margin();
	BMenuBar* bar = new BMenuBar(BRect(0, 0, 2 * kBoxWidth + 2 * left, 18), "menu bar");
	BMenu* options = new BMenu("Options");
	options->AddItem(new BMenuItem("RESET", new BMessage(kResetMessage)));
	bar->AddItem(options);
	// Items are added in mode order: Sequential Marks at index 0, One Channel at 1, and Base 1 to
	// Base 8 at 2 to 9. So a mode's item index is mode + 2, which update() relies on.
	fChannelMenu = new BPopUpMenu("One Channel", true, true);
	auto addMode = [&](const char* label, int32 mode) {
		BMessage* message = new BMessage(kChannelMessage);
		message->AddInt32("channel", mode);
		fChannelMenu->AddItem(new BMenuItem(label, message));
	};
	addMode("Sequential Marks", kSequentialMarks);
	addMode("One Channel", kOneChannel);
	for (int32 base = 0; base < kBaseChannels; base++) {
		char label[16];
		snprintf(label, sizeof(label), "Base %d", int(base + 1));
		addMode(label, base);
	}
	// Item 1 is One Channel, matching the default channel mode. The update() call below marks the
	// item for the element's actual mode.
	fChannelMenu->ItemAt(1)->SetMarked(true);
	bar->AddItem(fChannelMenu);
	AddChild(bar);

	float top = bar->Frame().bottom + Spacing();
	AddChild(new ZMBgndString(BRect(left, top, left + 120, top + 14), "heading", "Chord Type"));
	top += 16;
	// With 23 types, rows is 12. Types 0 to 11 fill the left column and 12 to 22 the right. For
	// example, type 13 lands in column 1, row 1.
	const int rows = (kChordTypes + 1) / 2;
	for (int i = 0; i < kChordTypes; i++) {
		float x = left + float(i / rows) * kBoxWidth;
		float y = top + float(i % rows) * kBoxHeight;
		BMessage* message = new BMessage(kBoxMessage);
		message->AddInt16("chord", int16(i));
		fTypeBoxes[i] = new ZMCheckBox(BRect(x, y, x + kBoxWidth - 4, y + kBoxHeight - 2), "chord",
			chord_names[i], message);
		AddChild(fTypeBoxes[i]);
	}
	top += float(rows) * kBoxHeight + Spacing();
	AddChild(new ZMBgndString(BRect(left, top, left + 120, top + 14), "heading", "Root"));
	top += 16;
	for (int i = 0; i < kRoots; i++) {
		// Roots go four to a row in three rows. Root 7 lands at column 3, row 1, and the three
		// rows are what the step after the loop skips.
		float x = left + float(i % 4) * kRootWidth;
		float y = top + float(i / 4) * kBoxHeight;
		BMessage* message = new BMessage(kBoxMessage);
		message->AddInt16("root", int16(i));
		fRootBoxes[i] = new ZMCheckBox(BRect(x, y, x + kRootWidth - 4, y + kBoxHeight - 2), "root",
			keynames[i], message);
		AddChild(fRootBoxes[i]);
	}
	top += 3 * kBoxHeight + Spacing();
	fMinKeys = new KeySlider(BRect(left, top, left + 2 * kBoxWidth - 4, top + 36), "Min Keys", params,
		&params->minKeys);
	AddChild(fMinKeys);
	top += 38;
	fMaxKeys = new KeySlider(BRect(left, top, left + 2 * kBoxWidth - 4, top + 36), "Max Keys", params,
		&params->maxKeys);
	AddChild(fMaxKeys);
	top += 38;
	fStrict = new ZMCheckBox(BRect(left, top, left + kBoxWidth - 4, top + kBoxHeight - 2), "strict",
		"Strictly Sequential", new BMessage(kStrictMessage));
	AddChild(fStrict);
	fNewOnly = new ZMCheckBox(BRect(left + kBoxWidth, top, left + 2 * kBoxWidth - 4, top + kBoxHeight - 2),
		"new_only", "Only new notes", new BMessage(kNewOnlyMessage));
	AddChild(fNewOnly);
	update();
	Unlock();
}

void FiltWindow::MessageReceived(BMessage* message)
{
	switch (message->what) {
		case kResetMessage:
			// The panel thread never touches the key tables; it only raises the flag for the input
			// port.
			fParams->resetRequested = true;
			break;
		case kChannelMessage: {
			int32 mode;
			// Modes from -2 to 7 are taken; anything else leaves the current mode unchanged.
			if (message->FindInt32("channel", &mode) == B_OK && mode >= kSequentialMarks
				&& mode < kBaseChannels)
				fParams->channelMode = mode;
			break;
		}
		case kBoxMessage: {
			// The box is found by its index: a pointer in a message is
			// not trusted.
			int16 index;
			// The stored setting is read back from the box's own value after the click. A message
			// with neither key, or with an index out of range, changes nothing.
			if (message->FindInt16("chord", &index) == B_OK && index >= 0 && index < kChordTypes)
				fParams->types[index] = fTypeBoxes[index]->Value() != 0;
			else if (message->FindInt16("root", &index) == B_OK && index >= 0 && index < kRoots)
				fParams->roots[index] = fRootBoxes[index]->Value() != 0;
			break;
		}
		case kStrictMessage:
			fParams->strict = fStrict->Value() != 0;
			break;
		case kNewOnlyMessage:
			fParams->newOnly = fNewOnly->Value() != 0;
			break;
		default:
			ZMPanel::MessageReceived(message);
	}
}

void FiltWindow::update()
{
	// Mode -2 marks item 0 and mode 7 marks item 9. For an index outside the menu, ItemAt returns
	// null and no mark moves.
	if (BMenuItem* item = fChannelMenu->ItemAt(fParams->channelMode + 2))
		item->SetMarked(true);
	for (int i = 0; i < kChordTypes; i++)
		fTypeBoxes[i]->SetValue(fParams->types[i] ? B_CONTROL_ON : B_CONTROL_OFF);
	for (int i = 0; i < kRoots; i++)
		fRootBoxes[i]->SetValue(fParams->roots[i] ? B_CONTROL_ON : B_CONTROL_OFF);
	// ShowBound displays a loaded bound without writing the slider's clamped value back into it.
	fMinKeys->ShowBound(fParams->minKeys);
	fMaxKeys->ShowBound(fParams->maxKeys);
	fStrict->SetValue(fParams->strict ? B_CONTROL_ON : B_CONTROL_OFF);
	fNewOnly->SetValue(fParams->newOnly ? B_CONTROL_ON : B_CONTROL_OFF);
}

void create_panel(ZMParam* params)
{
	// The panel is kept in params so that update() can find it later.
	params->panel = new FiltWindow(panelRect.Next(), params);
}

void update(ZMParam* params)
{
	// The cast holds because create_panel is what stores a FiltWindow here. With no panel, or when
	// the window cannot be locked, update() does nothing.
	FiltWindow* panel = static_cast<FiltWindow*>(params->panel);
	if (!panel || !panel->Lock())
		return;
	panel->update();
	panel->Unlock();
}
