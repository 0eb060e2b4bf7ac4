// The range markers share one body; this test is built once per module
// (RANGE_MARKER names it) and checks what differs by a column per module.

#include <VantrelTest.h>

#include <vantrel/Actions.h>

#include <Menu.h>
#include <MenuBar.h>
#include <Window.h>
#include <ZMSlider.h>

#include <cstring>

using namespace vantrel;
using namespace vantrel::testing;

namespace {

// Used as an index into the per-module columns, in the order Spantag, Bandtag, Slottag.
enum Kind { kSpan, kBand, kSlot };

// Any module name other than the first two counts as kSlot.
Kind ThisKind()
{
	if (strcmp(RANGE_MARKER, "Spantag") == 0)
		return kSpan;
	return strcmp(RANGE_MARKER, "Bandtag") == 0 ? kBand : kSlot;
}

struct Saved {
	// Each field starts at -1, a value none of the tests expect to be saved.
	int32 mark = -1, within = -1, low = -1, high = -1;
	bool operator==(const Saved&) const = default;
};

// Lets gtest print a Saved value in failure messages.
std::ostream& operator<<(std::ostream& out, const Saved& s)
{
	return out << "{mark " << s.mark << ", within " << s.within << ", " << s.low << ".." << s.high << "}";
}

std::vector<MIDISeq> Pad(std::vector<MIDISeq> events)
{
	events.resize(32, Ev(0));
	return events;
}

}  // namespace

class RangeMarkerTest : public ::testing::Test {
protected:
	Runtime runtime{TestOptions()};
	Element& element = runtime.Open(RANGE_MARKER, "range");

	// mark is the bit value set on matching events: 4 sets bit 2, and 128 stands for Mark 8.
	void Set(int32 low, int32 high, int32 within, int32 mark = 1)
	{
		BMessage state;
		state.AddInt32("rangelow", low);
		state.AddInt32("rangehigh", high);
		state.AddInt32("within", within);
		state.AddInt32("mark", mark);
		element.SetState(&state);
	}

	Saved Save()
	{
		BMessage state;
		element.SaveState(&state);
		Saved saved;
		state.FindInt32("mark", &saved.mark);
		state.FindInt32("within", &saved.within);
		state.FindInt32("rangelow", &saved.low);
		state.FindInt32("rangehigh", &saved.high);
		return saved;
	}

	std::vector<MIDISeq> Through(const std::vector<MIDISeq>& slots)
	{
		ItemList list;
		list.MidiSlots(slots);
		EXPECT_EQ(element.Call("", list), 0);
		return list.snapshot()[0].slots();
	}

	// The slider values and the marked mode item, read from the panel.
	std::tuple<long, long, int32> PanelShows()
	{
		// Stays at -1 if the assertion inside the lambda fails and returns early.
		std::tuple<long, long, int32> shown{-1, -1, -1};
		PanelDriver(element).WithPanel([&](BWindow* window) {
			auto* low = dynamic_cast<ZMSlider*>(window->FindView("Low Limit"));
			auto* high = dynamic_cast<ZMSlider*>(window->FindView("High Limit"));
			auto* bar = dynamic_cast<BMenuBar*>(window->FindView("menu bar"));
			ASSERT_TRUE(low && high && bar);
			// Submenu 1 is the mode menu, so the marked index is 0 for "Outside Range" and 1 for
			// "Within Range".
			shown = {low->Value(), high->Value(), bar->SubmenuAt(1)->FindMarkedIndex()};
		});
		return shown;
	}
};

TEST_F(RangeMarkerTest, RegistrationAndDefaults)
{
	struct Expected {
		const char* description;
		const char* help;
		const char* label;
	} expected[] = {
		{"Mark Note Range", "Tonvantrel/Spantag", "Marker"},
		{"Mark Value Range", "Tonvantrel/Bandtag", "Range"},
		{"Mark Index Range", "Tonvantrel/Slottag", "Range"},
	};
	const Expected& e = expected[ThisKind()];
	Module& module = element.GetModule();
	EXPECT_EQ(module.Description(), e.description);
	EXPECT_EQ(module.HelpFile(), e.help);
	ASSERT_EQ(module.Ports().size(), 1u);
	EXPECT_EQ(module.Ports()[0].name, "");
	EXPECT_EQ(module.Ports()[0].kind, uint32(Z_FILT));
	// Defaults: mark 1, within mode, and the full 0 to 127 range.
	EXPECT_EQ(Save(), (Saved{1, 1, 0, 127}));
	EXPECT_EQ(PanelShows(), std::make_tuple(0L, 127L, int32(1)));
	PanelDriver(element).WithPanel([&](BWindow* window) { EXPECT_STREQ(window->Title(), e.label); });
}

TEST_F(RangeMarkerTest, MarksByClassAndRange)
{
	struct Case {
		const char* name;
		int32 low, high, within;
		MIDISeq event;
		// Spantag marks only note-on and note-off; Bandtag adds poly touch and controllers;
		// Slottag also adds program change and channel touch. With low above high, within mode
		// never marks and outside mode always does, and a byte of 200 counts as above 127.
		bool marked[3];  // Spantag, Bandtag, Slottag
	} cases[] = {
		{"note-on", 0, 127, 1, Ev(0x90, 60, 64), {true, true, true}},
		{"note-on velocity 0", 0, 127, 1, Ev(0x93, 60, 0), {true, true, true}},
		{"note-off", 0, 127, 1, Ev(0x8F, 60, 64), {true, true, true}},
		{"poly touch", 0, 127, 1, Ev(0xA0, 60, 64), {false, true, true}},
		{"controller", 0, 127, 1, Ev(0xB0, 7, 100), {false, true, true}},
		{"program", 0, 127, 1, Ev(0xC0, 5), {false, false, true}},
		{"channel touch", 0, 127, 1, Ev(0xD0, 90), {false, false, true}},
		{"pitch bend never", 0, 127, 1, Ev(0xE0, 0, 64), {false, false, false}},
		{"system never", 0, 127, 0, Ev(0xF8, 0, 0), {false, false, false}},
		{"status bit 7 is not tested", 0, 127, 1, Ev(0x35, 7, 9), {false, true, true}},
		{"lower bound inclusive", 60, 60, 1, Ev(0x90, 60, 60), {true, true, true}},
		{"below the range", 60, 60, 1, Ev(0x90, 59, 59), {false, false, false}},
		{"above the range", 60, 60, 1, Ev(0x90, 61, 61), {false, false, false}},
		{"outside mode, inside", 60, 60, 0, Ev(0x90, 60, 60), {false, false, false}},
		{"outside mode, below", 60, 60, 0, Ev(0x80, 59, 59), {true, true, true}},
		{"outside mode, above", 60, 60, 0, Ev(0x80, 61, 61), {true, true, true}},
		{"low above high, within", 100, 50, 1, Ev(0x90, 70, 70), {false, false, false}},
		{"low above high, outside", 100, 50, 0, Ev(0x90, 70, 70), {true, true, true}},
		{"outside mode skips other classes", 100, 50, 0, Ev(0xE0, 70, 70), {false, false, false}},
		{"only the tested byte counts", 100, 127, 1, Ev(0xB0, 10, 120), {false, true, false}},
		{"index byte tested", 0, 10, 1, Ev(0xC4, 5), {false, false, true}},
		{"malformed byte is above 127", 0, 127, 1, Ev(0x90, 200, 200), {false, false, false}},
		{"malformed byte, outside mode", 0, 127, 0, Ev(0x90, 200, 200), {true, true, true}},
	};
	const Kind kind = ThisKind();
	for (const Case& c : cases) {
		// Mark 4 is used so that the expected event differs from the input only where the module's
		// column says true.
		Set(c.low, c.high, c.within, 4);
		MIDISeq out = c.event;
		if (c.marked[kind])
			out.marks |= 4;
		EXPECT_EQ(Through(Pad({c.event}))[0], out) << c.name;
	}
}

TEST_F(RangeMarkerTest, ScansEveryPacketToItsEnd)
{
	// Within mode over the full range, setting mark 2 on every tested event.
	Set(0, 127, 1, 2);
	// Marks already set stay; a zero status with other bytes set does not
	// end the packet; an all-zero event does.
	std::vector<MIDISeq> in = Pad({Ev(0x90, 1, 1, 0x81), Ev(0x00, 5, 5), Ev(0x90, 2, 2), Ev(0), Ev(0x90, 3, 3)});
	std::vector<MIDISeq> out =
		Pad({Ev(0x90, 1, 1, 0x83), Ev(0x00, 5, 5, 2), Ev(0x90, 2, 2, 2), Ev(0), Ev(0x90, 3, 3)});
	std::vector<MIDISeq> full(32, Ev(0x91, 64, 64));
	std::vector<MIDISeq> fullMarked(32, Ev(0x91, 64, 64, 2));
	ItemList list;
	// The time and controller items must come out untouched at indices 0 and 2; the full packet at
	// index 3 has no all-zero end, so all 32 slots are marked.
	list.Time(9).MidiSlots(in).Value(Z_CTRL, 3).MidiSlots(full);
	ASSERT_EQ(element.Call("", list), 0);
	Delivery delivered = list.snapshot();
	EXPECT_EQ(delivered[0].data, uintptr_t(9));
	EXPECT_EQ(delivered[1].slots(), out);
	EXPECT_EQ(delivered[2].data, uintptr_t(3));
	EXPECT_EQ(delivered[3].slots(), fullMarked);
	// An empty list still returns 0.
	ItemList none;
	EXPECT_EQ(element.Call("", none), 0);

	element.Close();
	ItemList closed;
	closed.Midi({Ev(0x90, 60, 64)});
	// A closed element returns -1 and leaves the event unmarked.
	EXPECT_EQ(element.Call("", closed), -1);
	EXPECT_EQ(closed.events(0), std::vector<MIDISeq>{Ev(0x90, 60, 64)});
}

TEST_F(RangeMarkerTest, PanelSetsMarkModeAndLimits)
{
	ASSERT_EQ(element.ShowPanel(), 0);
	PanelDriver panel(element);
	panel.Choose("Mark 8");
	panel.Choose("Outside Range");
	panel.Drag("Low Limit", 40);
	panel.Drag("High Limit", 50);
	// Mark 8 saves as 128, and "Outside Range" as within 0.
	EXPECT_EQ(Save(), (Saved{128, 0, 40, 50}));
	// With the range 40 to 50 in outside mode, 39 gets mark 128 while 45 passes unchanged.
	std::vector<MIDISeq> out = Through(Pad({Ev(0x90, 39, 39), Ev(0x90, 45, 45)}));
	EXPECT_EQ(out[0], Ev(0x90, 39, 39, 128));
	EXPECT_EQ(out[1], Ev(0x90, 45, 45));
	panel.WithPanel([](BWindow* window) {
		BMenuBar* bar = dynamic_cast<BMenuBar*>(window->FindView("menu bar"));
		ASSERT_NE(bar, nullptr);
		EXPECT_STREQ(bar->ItemAt(0)->Label(), "Mark 8");
		EXPECT_STREQ(bar->ItemAt(1)->Label(), "Outside Range");
	});
}

TEST_F(RangeMarkerTest, SavedState)
{
	Set(5, 9, 0, 128);
	EXPECT_EQ(Save(), (Saved{128, 0, 5, 9}));
	EXPECT_EQ(PanelShows(), std::make_tuple(5L, 9L, int32(0)));
	// Missing keys leave their settings; "mark" keeps its low eight bits.
	BMessage some;
	some.AddInt32("mark", 0x104);
	some.AddInt32("rangehigh", 100);
	element.SetState(&some);
	// 0x104 keeps its low byte 4; rangehigh becomes 100, while within and rangelow keep 0 and 5.
	EXPECT_EQ(Save(), (Saved{4, 0, 5, 100}));
	// Limits beyond the sliders' range end up at the sliders' ends.
	Set(-5, 300, 1);
	EXPECT_EQ(Save(), (Saved{1, 1, 0, 127}));
}

TEST_F(RangeMarkerTest, PanelsCascadeAndRestartAt20)
{
	// Each panel is 240 by 160; the cascade steps 20 left and 160 down.
	BMessage first;
	element.SaveState(&first);
	// Starts from where the first panel actually is, read from its saved "window" rect.
	BRect rect = first.GetRect("window", BRect());
	bool restarted = false;
	for (int i = 0; i < 3; i++) {
		rect.OffsetBy(-20, 160);
		// Traced from (400, 20, 640, 180): the next panel is at (380, 180, 620, 340); the one
		// after would reach a bottom of 500, so it restarts at (20, 20).
		if (rect.bottom > 400) {
			rect.OffsetTo(20, 20);
			restarted = true;
		}
		BMessage state;
		// Each Open here adds a new element whose panel continues the cascade.
		runtime.Open(RANGE_MARKER).SaveState(&state);
		EXPECT_EQ(state.GetRect("window", BRect()).LeftTop(), rect.LeftTop()) << "panel " << i + 2;
	}
	EXPECT_TRUE(restarted);
}
