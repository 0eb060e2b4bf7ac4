// Knobtag: sets the chosen mark on control-change events whose controller
// number is among those selected in a list of all 128 controllers.

#include <Marker.h>
#include <Packet.h>
#include <PanelElement.h>
#include <Placement.h>
#include <ShownRows.h>
#include <ZModule.h>

#include <Font.h>
#include <ListView.h>
#include <MenuBar.h>
#include <PopUpMenu.h>
#include <ScrollView.h>
#include <StringView.h>
#include <ZMPanel.h>

#include <atomic>
#include <cstdio>
#include <string>

namespace {

const char* defaultlabel = "Panel";

// Panels cascade from (400, 20, 640, 120) and restart at (20, 20).
PanelCascade cascade = PanelCascade::StepDownLeft(BRect(400, 20, 640, 120));

// The message the list sends on each selection change.
constexpr uint32 kListSelection = 'lsel';
// Size of the name table, the list and the selected array; controller numbers at or above it are
// never marked.
constexpr int kControllers = 128;

// The name of each controller number; empty where none is assigned.
const char* const kControllerNames[kControllers] = {
	"Bank Select (MSB)", "Modulation (MSB)", "Breath Control (MSB)", "", "Foot Pedal (MSB)",
	"Portamento Time (MSB)", "Data Entry (MSB)", "Channel (Main) Volume (MSB)", "Balance (MSB)", "",
	"Pan (MSB)", "Expression (MSB)", "Effect Control 1 (MSB)", "Effect Control 2 (MSB)", "", "",
	"Gen. Purpose 1 (MSB)", "Gen. Purpose 2 (MSB)", "Gen. Purpose 3 (MSB)", "Gen. Purpose 4 (MSB)",
	"", "", "", "", "", "", "", "", "", "", "", "",  // 20 to 31
	"(Bank Select LSB)", "(Modulation LSB)", "(Breath LSB)", "", "(Foot Controller LSB)",
	"(Portamento Time LSB)", "(Data Entry LSB)", "(Channel Volume LSB)", "(Balance LSB)", "",
	"(Pan LSB)", "(Expression LSB)", "(Effect Control 1 LSB)", "(Effect Control 2 LSB)", "", "",
	"(Gen. Purpose 1 LSB)", "(Gen. Purpose 2 LSB", "(Gen. Purpose 3 LSB", "(Gen. Purpose 4 LSB",
	"", "", "", "", "", "", "", "", "", "", "", "",  // 52 to 63
	"Sustain (Damper) Pedal", "Portamento Pedal", "Sustenuto Pedal", "Soft Pedal", "Legato Switch",
	"Hold 2", "Sound 1 (Variation)", "Sound 2 (Timbre)", "Sound 3 (Release Time)",
	"Sound 4 (Attack Time)", "Sound 5 (Brightness)", "Sound 6 (Decay Time)", "Sound 7 (Vibrato Rate)",
	"Sound 8 (Vibrato Depth)", "Sound 9 (Vibrato Delay)", "Sound 10 (--)", "(Gen. Purpose 5 LSB)",
	"(Gen. Purpose 6 LSB)", "(Gen. Purpose 7 LSB)", "(Gen. Purpose 8 LSB)", "(Portamento LSB)",
	"", "", "", "", "", "",  // 85 to 90
	"Effects 1 (Reverb) Depth", "Effects 1 (Tremolo) Depth", "Effects 3 (Chorus) Depth",
	"Effects 4 (Detune) Depth", "Effects 5 (Phaser) Depth", "Data Increment", "Data Decrement",
	"NRPN LSB", "NRPN MSB", "RPN LSB", "RPN MSB",
	"", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "",  // 102 to 119
	"All Sounds Off", "Reset All Controllers", "Local Control On/Off", "All Notes Off", "Omni Mode Off",
	"Omni Mode On", "Mono Mode On(Poly On/Off)", "Poly Mode On",
};

// The list labels: the number, two spaces, the name.
struct ControllerSet {
	// Row n of the panel list is labels[n], so a row number is a controller number; controller 3
	// has no name and reads "3  ".
	std::string labels[kControllers];
	ControllerSet()
	{
		for (int n = 0; n < kControllers; n++)
			labels[n] = std::to_string(n) + "  " + kControllerNames[n];
	}
};
// Built once at start-up and shared by every panel.
const ControllerSet controller_set;

}  // namespace

class MarkerPanel;

class ZMParam {
public:
	// Entry n non-zero: controller n is marked.
	std::atomic<uint8> selected[kControllers] = {};
	std::atomic<uint8> mark{1};
	const char* label = defaultlabel;
	std::atomic<bool> closed{false};
	MarkerPanel* panel = nullptr;

	// Counts the non-zero entries for the panel's status line.
	int CountSelected() const
	{
		int count = 0;
		for (const auto& entry : selected)
			count += entry.load(std::memory_order_relaxed) != 0;
		return count;
	}

	void save(BMessage* state)
	{
		save_mark(state, mark);
		// Always writes all 128 entries in controller order, and never writes the one-off
		// "controller" field.
		for (const auto& entry : selected)
			state->AddBool("selected", entry.load(std::memory_order_relaxed) != 0);
	}

	void restore(const BMessage* state)
	{
		bool on;
		// Entries are read in order while present. A message with three values sets controllers 0
		// to 2, where false clears an entry, and leaves 3 to 127 as they were.
		for (int n = 0; n < kControllers && state->FindBool("selected", n, &on) == B_OK; n++)
			selected[n].store(on, std::memory_order_relaxed);
		int32 controller;
		// Adds one selection without clearing the others; numbers outside 0 to 127 are ignored.
		if (state->FindInt32("controller", &controller) == B_OK && controller >= 0 && controller < kControllers)
			selected[controller].store(1, std::memory_order_relaxed);
		read_mark(state, mark);
	}
};

class MarkerPanel : public ZMPanel {
public:
	MarkerPanel(ZMParam* element, BPoint origin);
	~MarkerPanel() override;
	void MessageReceived(BMessage* message) override;
	void update();

private:
	void ShowCount(int count);

	ZMParam* fElement;
	BPopUpMenu* fMenu = nullptr;
	BListView* fList = nullptr;
	ShownRows fShown;
	BStringView* fStatus = nullptr;
};

MarkerPanel::MarkerPanel(ZMParam* element, BPoint origin)
	: ZMPanel(origin, element, defaultlabel, true), fElement(element)
{
	const float width = Bounds().Width();
	AddChild(make_mark_menu_bar(BRect(0, 0, width, 18), &fMenu));
	BStringView* heading = new BStringView(NextBelowAtLeft(120, 14), "heading", "Mark Controllers:");
	heading->SetFont(be_bold_font);
	SetViewBoundsFromString(heading, "Mark Controllers:", 1, 1);
	AddChild(heading);
	// Multiple selection lets any set of controllers be chosen at once.
	fList = new BListView(NextBelowAtLeft(width - 2 * Margin(), 150), "Controller", B_MULTIPLE_SELECTION_LIST,
		B_FOLLOW_ALL_SIDES);
	for (const std::string& label : controller_set.labels)
		fList->AddItem(new BStringItem(label.c_str()));
	fList->SetSelectionMessage(new BMessage(kListSelection));
	// Named apart from the list so that the list is found by its name.
	AddChild(new BScrollView("Controller scroll", fList, B_FOLLOW_ALL_SIDES, 0, false, true));
	fStatus = new BStringView(NextBelowAtLeft(100, 14), "status", "", B_FOLLOW_LEFT | B_FOLLOW_BOTTOM);
	// Sized to fit the widest expected text, then emptied so the status stays blank until a count
	// is shown.
	SetViewBoundsFromString(fStatus, "xxx Selected", 1, 1);
	fStatus->SetText("");
	AddChild(fStatus);
	SetSizeLimits(40, 1200, 80, 800);
}

MarkerPanel::~MarkerPanel()
{
	// The list does not own its items; removing them sends nothing now.
	fList->SetSelectionMessage(nullptr);
	// Removing from the end keeps each index valid as the count shrinks, and each removed item is
	// deleted here.
	for (int32 i = fList->CountItems() - 1; i >= 0; i--)
		delete fList->RemoveItem(i);
}

void MarkerPanel::ShowCount(int count)
{
	char text[32];
	// For example, three rows give "3 Selected".
	snprintf(text, sizeof(text), "%d Selected", count);
	fStatus->SetText(text);
}

void MarkerPanel::MessageReceived(BMessage* message)
{
	// Mark menu choices are handled by take_mark and end here.
	if (take_mark(message, fElement->mark))
		return;
	switch (message->what) {
		case kListSelection: {
			// Only a selection that UserChanged accepts rewrites the settings; other selection
			// messages leave them as they are.
			if (!fShown.UserChanged(fList))
				break;
			// The whole set is rebuilt from the list: every entry is cleared and each selected row
			// is set, so a deselected row ends up 0.
			for (auto& entry : fElement->selected)
				entry.store(0, std::memory_order_relaxed);
			int count = 0;
			// CurrentSelection(count) returns the selected rows in order and a negative number
			// past the last, so count ends as the number of rows selected.
			for (int32 row; (row = fList->CurrentSelection(count)) >= 0; count++) {
				if (row < kControllers)
					fElement->selected[row].store(1, std::memory_order_relaxed);
			}
			ShowCount(count);
			break;
		}
		default:
			ZMPanel::MessageReceived(message);
	}
}

void MarkerPanel::update()
{
	Lock();
	show_mark(fMenu, fElement->mark.load(std::memory_order_relaxed));
	for (int n = 0; n < kControllers; n++) {
		// Select with extend set adds the row without dropping rows already selected in this pass.
		if (fElement->selected[n].load(std::memory_order_relaxed))
			fList->Select(n, true);
		else
			fList->Deselect(n);
	}
	// fShown is told of the list once every row matches the element.
	fShown.Shown(fList);
	// Scrolling happens only when at least one row is selected.
	if (fList->CurrentSelection() >= 0)
		fList->ScrollToSelection();
	ShowCount(fElement->CountSelected());
	Unlock();
}

VANTREL_FILTER_MODULE(ZMParam, "Mark Controller", "Tonvantrel/Knobtag",
	(panel_element::open<ZMParam, MarkerPanel>(cascade)))

ZPORT ProcessPacket(void* elem, ZItem*& items, int& count)
{
	ZMParam* element = static_cast<ZMParam*>(elem);
	// A closed element returns -1 and changes no event.
	if (element->closed)
		return -1;
	// The mark is read once per call, but the selected flags are read for each event.
	const uint8 mark = element->mark.load(std::memory_order_relaxed);
	for (int i = 0; i < count; i++) {
		if (items[i].type != Z_MIDI)
			continue;
		// A control change on any channel passes the status test, since 0xB0 to 0xBF all give 0x30
		// after masking with 0x70. A note-on (0x90 gives 0x10) and poly touch (0xA0 gives 0x20) do
		// not.
		for (MIDISeq& event : PacketEvents(items[i].data)) {
			// A controller number of 128 or more is malformed: such an
			// event is left unmarked rather than read past the table.
			if ((event.status & 0x70) == 0x30 && event.data1 < kControllers
				&& element->selected[event.data1].load(std::memory_order_relaxed))
				event.marks |= mark;
		}
	}
	return 0;
}
