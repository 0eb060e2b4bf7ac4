/*
 * Tests open a Tallyboard element named "count", feed MIDI through its "Input" port and read the
 * eight count lines off its window. Shown first syncs the panel, so every posted 'evnt' has been
 * handled and the refresh after it has run before the labels are read. LinesFor builds the
 * expected lines with the same names and the same "%5s %7d" format as the window.
 */
#include <PanelProbe.h>

#include <vantrel/Actions.h>

#include <thread>

using namespace vantrel;
using namespace vantrel::testing;

namespace {

using Totals = std::vector<int>;

const char* const kNames[8] = {"Note Off   ", "Note On    ", "Poly Touch ", "Controller ", "Program    ",
	"Chan Touch ", "Pitch Bend ", "System     "};

std::vector<std::string> LinesFor(const Totals& totals)
{
	std::vector<std::string> lines;
	for (int i = 0; i < 8; i++) {
		char line[40];
		snprintf(line, sizeof(line), "%5s %7d", kNames[i], totals[size_t(i)]);
		lines.push_back(line);
	}
	return lines;
}

class TallyboardTest : public ::testing::Test {
protected:
	// Looks the window up by its title, which is the element label, or "Counter" when no label is
	// set.
	BWindow* Window() { return FindPanel(element.Label().empty() ? "Counter" : element.Label()); }

	// The eight lines once the window has handled everything posted so far.
	std::vector<std::string> Shown()
	{
		PanelDriver(element).Sync();
		BWindow* window = nullptr;
		PanelDriver(element).WithPanel([&](BWindow* w) { window = w; });
		return Labels(window);
	}

	int Count(std::vector<MIDISeq> events)
	{
		ItemList list;
		// Count sends one time item and one MIDI item, checks that no payload changed, and returns
		// the port result: 0 while open, -1 after close.
		list.Time(1).Midi(events);
		Delivery before = list.snapshot();
		int result = element.Call("Input", list);
		Delivery after = list.snapshot();
		for (size_t i = 0; i < after.size(); i++)
			EXPECT_EQ(after[i].payload, before[i].payload) << "events pass unchanged";
		return result;
	}

	Runtime runtime{TestOptions()};
	Element& element = runtime.Open("Tallyboard", "count");
};

TEST_F(TallyboardTest, Registration)
{
	Module& module = element.GetModule();
	EXPECT_EQ(module.Description(), "MIDI Event Counter");
	EXPECT_EQ(module.HelpFile(), "Tonvantrel/Tallyboard");
	ASSERT_EQ(module.Ports().size(), 1u);
	EXPECT_EQ(module.Ports()[0].name, "Input");
	EXPECT_EQ(module.Ports()[0].kind, uint32(Z_FILT));
}

TEST_F(TallyboardTest, CountsPerClassAndReset)
{
	ASSERT_EQ(element.ShowPanel(), 0);
	EXPECT_EQ(Shown(), LinesFor({0, 0, 0, 0, 0, 0, 0, 0}));

	// The Note On with velocity 0 counts as Note Off, and 0xF8 goes to System: {1, 1, 0, 1, 0, 0,
	// 0, 1}.
	EXPECT_EQ(Count({Ev(0x90, 60, 100), Ev(0x90, 60, 0), Ev(0xB0, 7, 10), Ev(0xF8)}), 0);
	EXPECT_EQ(Shown(), LinesFor({1, 1, 0, 1, 0, 0, 0, 1}));

	// Every class, channel ignored; a 32-event packet has no terminator;
	// other items count nothing.
	std::vector<MIDISeq> full(32, Ev(0xE3, 0, 64));
	ItemList list;
	// Traced from {1, 1, 0, 1, 0, 0, 0, 1}: 8F adds a Note Off, 9A with velocity 3 a Note On, A0 a
	// Poly Touch, C1 a Program, D2 a Chan Touch, F0 and FF two System. The 32 E3 slots add 32
	// Pitch Bends. The Value, Sysex and Line items count nothing.
	list.Value(Z_CTRL, 5).Midi({Ev(0x8F, 1), Ev(0x9A, 2, 3), Ev(0xA0, 1, 1), Ev(0xC1, 5), Ev(0xD2, 9),
		Ev(0xF0), Ev(0xFF)}).MidiSlots(full).Sysex({1, 2}).Line("x\n");
	EXPECT_EQ(element.Call("Input", list), 0);
	EXPECT_EQ(Shown(), LinesFor({2, 2, 1, 1, 1, 1, 32, 3}));

	// RESET zeroes the counts and their changed flags and redraws every line at once, with no
	// 'evnt' needed.
	PanelDriver(element).Choose("RESET");
	EXPECT_EQ(Shown(), LinesFor({0, 0, 0, 0, 0, 0, 0, 0}));
	Count({Ev(0xC0, 1)});
	EXPECT_EQ(Shown(), LinesFor({0, 0, 0, 0, 1, 0, 0, 0}));
}

TEST_F(TallyboardTest, ClosedWindowKeepsCountingWithoutPosting)
{
	ASSERT_EQ(element.ShowPanel(), 0);
	Count({Ev(0x90, 1, 1)});
	EXPECT_EQ(Shown(), LinesFor({0, 1, 0, 0, 0, 0, 0, 0}));

	// Closing hides the window, posts its panel message back to the application, counted by
	// panelCloses, and detaches the link.
	PanelDriver(element).Close();
	EXPECT_TRUE(WaitFor([&] { return element.panelCloses == 1; })) << "the panel message goes back";
	BWindow* window = Window();
	ASSERT_NE(window, nullptr);
	ASSERT_TRUE(window->Lock());
	EXPECT_TRUE(window->IsHidden());
	window->Unlock();

	// While closed the counts grow, but nothing reaches the window.
	for (int i = 0; i < 3; i++)
		Count({Ev(0xB0, 1, 1)});
	// With the link detached nothing is posted, so the labels still show the totals from before
	// the close.
	EXPECT_EQ(Labels(window), LinesFor({0, 1, 0, 0, 0, 0, 0, 0}));

	// Reopened, the new totals show with the next counted event.
	ASSERT_EQ(element.ShowPanel(), 0);
	// Reopening alone redraws nothing. The next counted event posts 'evnt', and the refresh then
	// redraws every class whose flag was set, so Controller shows all three events counted while
	// closed.
	EXPECT_EQ(Shown(), LinesFor({0, 1, 0, 0, 0, 0, 0, 0}));
	Count({Ev(0x80, 1)});
	EXPECT_EQ(Shown(), LinesFor({1, 1, 0, 3, 0, 0, 0, 0}));
}

TEST_F(TallyboardTest, ConcurrentDeliveriesAreAllCounted)
{
	ASSERT_EQ(element.ShowPanel(), 0);
	auto feed = [&](int status) {
		for (int n = 0; n < 500; n++) {
			ItemList list;
			list.Midi({Ev(status, 1, 1), Ev(status, 2, 2)});
			element.Call("Input", list);
		}
	};
	// 3 threads × 500 calls × 2 events: the two Note On feeders give 2000 and the pitch bend
	// feeder gives 1000.
	std::thread a(feed, 0x90), b(feed, 0xE0), c(feed, 0x90);
	a.join();
	b.join();
	c.join();
	EXPECT_EQ(Shown(), LinesFor({0, 2000, 0, 0, 0, 0, 1000, 0}));
}

TEST_F(TallyboardTest, WindowStateAndClose)
{
	BMessage state;
	state.AddRect("window", BRect(30, 40, 230, 190));
	element.SetState(&state);
	BMessage saved;
	element.SaveState(&saved);
	EXPECT_EQ(saved.GetRect("window", BRect()), BRect(30, 40, 230, 190));
	// SaveState writes only the window frame that SetState restored.
	EXPECT_EQ(saved.CountNames(B_ANY_TYPE), 1) << "only the window is saved";

	element.SetLabel("Tally");
	// The label becomes the window title when the panel is presented.
	ASSERT_EQ(element.ShowPanel(), 0);
	EXPECT_NE(FindPanel("Tally"), nullptr);
	element.Close();
	ItemList list;
	list.Midi({Ev(0x90, 1, 1)});
	EXPECT_EQ(element.Call("Input", list), -1);
}

}  // namespace
