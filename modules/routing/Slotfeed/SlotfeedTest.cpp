/*
 * Tests the Slotfeed element: its registration, which MIDI events send their first data byte as a
 * kind-1 'CTRL' word, driving a switcher by program change, and closing. Sent drains "Control Out"
 * until it stays quiet, and Kind1 builds the expected word.
 */
#include <VantrelTest.h>

using namespace vantrel;
using namespace vantrel::testing;

namespace {

class SlotfeedTest : public ::testing::Test {
protected:
	Runtime runtime{TestOptions()};
	Element& element = runtime.Open("Slotfeed");

	std::vector<uint32> Sent(Element& e)
	{
		std::vector<uint32> sent;
		Delivery out;
		while (e.Pull("Control Out", &out, kQuiet)) {
			EXPECT_EQ(out[0].type, uint32(Z_CTRL));
			sent.push_back(uint32(out[0].value()));
		}
		return sent;
	}
};

uint32 Kind1(int value)
{
	// Kind 1 sits in the low byte and the index from bit 16 up; Kind1(5) is 0x00050001.
	return 1u | uint32(value) << 16;
}

}  // namespace

TEST_F(SlotfeedTest, Registration)
{
	Module& module = element.GetModule();
	EXPECT_EQ(module.Description(), "MIDI Index to Switch Selector");
	EXPECT_EQ(module.HelpFile(), "Tonvantrel/Slotfeed");
	ASSERT_EQ(module.Ports().size(), 2u);
	EXPECT_EQ(module.Ports()[0].name, "Control Out");
	EXPECT_EQ(module.Ports()[0].kind, uint32(Z_DSRC));
	EXPECT_EQ(module.Ports()[1].name, "Trigger");
	EXPECT_EQ(module.Ports()[1].kind, uint32(Z_FLT1));
	EXPECT_EQ(module.panel, nullptr);
}

TEST_F(SlotfeedTest, QualifyingEventsSendTheirIndexAsKind1)
{
	struct Case {
		const char* name;
		std::vector<MIDISeq> events;
		std::vector<uint32> sent;
	} cases[] = {
		{"program change 5", {Ev(0xC3, 5)}, {Kind1(5)}},
		{"note-on: its key", {Ev(0x90, 60, 100)}, {Kind1(60)}},
		{"note-off", {Ev(0x80, 61, 0)}, {Kind1(61)}},
		{"key pressure", {Ev(0xA0, 62, 5)}, {Kind1(62)}},
		{"controller 0 still sends", {Ev(0xB0, 0, 5)}, {Kind1(0)}},
		{"pitch bend sends nothing", {Ev(0xE0, 3, 64)}, {}},
		{"channel pressure sends nothing", {Ev(0xD0, 3)}, {}},
		{"the last qualifying wins", {Ev(0xC0, 1), Ev(0xB0, 9, 1), Ev(0xD0, 3)}, {Kind1(9)}},
	};
	for (const Case& c : cases) {
		// Each case opens a fresh element, so nothing sent in one case carries into the next.
		Element& e = runtime.Open("Slotfeed");
		ItemList list;
		list.Midi(c.events);
		EXPECT_EQ(e.Call("Trigger", list), 0) << c.name;
		EXPECT_EQ(Sent(e), c.sent) << c.name;
	}
}

// A program change on one stream switches the path of another.
TEST_F(SlotfeedTest, ProgramChangeSelectsASwitcherState)
{
	// The switcher's "splits" grid has only bit 5 set, so index 5 from program change 5 must move
	// it to state 1.
	Element& path = runtime.Open("Switcher");
	BMessage grid;
	for (int b = 0; b < 16; b++)
		grid.AddBool("splits", b == 5);
	path.SetState(&grid);
	runtime.Connect(element, "Control Out", path, "Control");
	ItemList program;
	program.Time(7).Midi({Ev(0xC0, 5)});
	element.Call("Trigger", program);
	// The element must send within kDeadline before the switcher's state is polled.
	ASSERT_TRUE(element.Pull("Control Out", nullptr, kDeadline));
	EXPECT_TRUE(WaitFor([&] {
		BMessage saved;
		path.SaveState(&saved);
		return saved.GetInt32("state", -1) == 1;
	}));
}

TEST_F(SlotfeedTest, CloseEndsTheWaitingOutput)
{
	// With nothing triggered, the pull times out; after Close, "Trigger" returns -1.
	EXPECT_FALSE(element.Pull("Control Out", nullptr, kQuiet));
	element.Close();
	EXPECT_TRUE(element.JoinSources(kDeadline).empty());
	ItemList list;
	list.Midi({Ev(0xC0, 1)});
	EXPECT_EQ(element.Call("Trigger", list), -1);
}
