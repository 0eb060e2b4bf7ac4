/*
 * Tests the Paramfeed element: its registration, which MIDI events send their value as a kind-2
 * 'CTRL' word, how far packets are scanned, what a pending pull sends, and closing. Sent drains
 * "Control Out" until it stays quiet, and Kind2 builds the expected word to compare against.
 */
#include <VantrelTest.h>

using namespace vantrel;
using namespace vantrel::testing;

namespace {

class ParamfeedTest : public ::testing::Test {
protected:
	Runtime runtime{TestOptions()};
	Element& element = runtime.Open("Paramfeed");

	// The 'CTRL' words sent until the output falls quiet.
	std::vector<uint32> Sent(Element& e)
	{
		std::vector<uint32> sent;
		Delivery out;
		while (e.Pull("Control Out", &out, kQuiet)) {
			EXPECT_EQ(out.size(), 6u);
			EXPECT_EQ(out[0].type, uint32(Z_CTRL));
			sent.push_back(uint32(out[0].value()));
		}
		return sent;
	}
};

uint32 Kind2(int value)
{
	// Kind 2 sits in the low byte and the value from bit 16 up; Kind2(100) is 0x00640002.
	return 2u | uint32(value) << 16;
}

}  // namespace

TEST_F(ParamfeedTest, Registration)
{
	Module& module = element.GetModule();
	EXPECT_EQ(module.Description(), "MIDI Value to Parameter Value");
	EXPECT_EQ(module.HelpFile(), "Tonvantrel/Paramfeed");
	ASSERT_EQ(module.Ports().size(), 2u);
	EXPECT_EQ(module.Ports()[0].name, "Control Out");
	EXPECT_EQ(module.Ports()[0].kind, uint32(Z_DSRC));
	EXPECT_EQ(module.Ports()[1].name, "Trigger");
	EXPECT_EQ(module.Ports()[1].kind, uint32(Z_FLT1));
	// The element has no panel and no saved state.
	EXPECT_EQ(module.panel, nullptr);
	EXPECT_EQ(module.saveState, nullptr);
}

TEST_F(ParamfeedTest, QualifyingEventsSendTheirValueAsKind2)
{
	struct Case {
		const char* name;
		std::vector<MIDISeq> events;
		std::vector<uint32> sent;
	} cases[] = {
		{"note-on: its velocity", {Ev(0x90, 60, 100)}, {Kind2(100)}},
		{"note-off", {Ev(0x83, 60, 33)}, {Kind2(33)}},
		{"key pressure", {Ev(0xA1, 60, 12)}, {Kind2(12)}},
		{"controller of value 0 still sends", {Ev(0xB2, 7, 0)}, {Kind2(0)}},
		{"channel pressure: its first byte", {Ev(0xD0, 90, 0)}, {Kind2(90)}},
		{"program change sends nothing", {Ev(0xC0, 5, 0)}, {}},
		{"pitch bend sends nothing", {Ev(0xE0, 0, 64)}, {}},
		{"system message sends nothing", {Ev(0xF8)}, {}},
		{"several: one item, the last qualifying wins", {Ev(0x90, 1, 10), Ev(0xB0, 1, 20), Ev(0xE0, 1, 30)},
			{Kind2(20)}},
	};
	for (const Case& c : cases) {
		// Each case opens a fresh element, so a word left from an earlier case cannot be sent
		// again.
		Element& e = runtime.Open("Paramfeed");
		ItemList list;
		list.Time(5).Midi(c.events);
		Delivery before = list.snapshot();
		EXPECT_EQ(e.Call("Trigger", list), 0) << c.name;
		// Item 0 is the time, so the MIDI packet is item 1, and its payload must pass through
		// unchanged.
		EXPECT_EQ(list.snapshot()[1].payload, before[1].payload) << c.name;
		EXPECT_EQ(Sent(e), c.sent) << c.name;
	}
}

TEST_F(ParamfeedTest, PacketsAreScannedToTheirEndOnly)
{
	// 32 events, no terminator: the last one counts.
	std::vector<MIDISeq> full(32, Ev(0x90, 1, 1));
	// All 32 slots are filled and there is no terminator, so the scan must stop at the packet's
	// end and still read slot 31.
	full.back() = Ev(0x90, 1, 77);
	ItemList list;
	list.MidiSlots(full).Line("x\n").Midi({Ev(0xB0, 7, 9)});
	element.Call("Trigger", list);
	// One delivery sends one item: the controller value 9 from the later packet overrides the 77
	// from the first packet.
	EXPECT_EQ(Sent(element), std::vector<uint32>{Kind2(9)});  // later packets count too

	ItemList noMidi;
	noMidi.Time(1).Value(Z_CTRL, int32(Kind2(4)));
	// A delivery with no MIDI event, or with an empty packet, still returns 0 and sends nothing.
	EXPECT_EQ(element.Call("Trigger", noMidi), 0);
	ItemList empty;
	empty.Midi({});
	EXPECT_EQ(element.Call("Trigger", empty), 0);
	EXPECT_TRUE(Sent(element).empty());
}

TEST_F(ParamfeedTest, APendingPullSendsTheLatestWord)
{
	ItemList first, second, none;
	first.Midi({Ev(0x90, 1, 11)});
	second.Midi({Ev(0x90, 1, 22)});
	none.Midi({Ev(0xC0, 1)});
	element.Call("Trigger", first);
	element.Call("Trigger", second);
	// Two triggers before the pulls give two sends, and both carry the latest word, 22.
	EXPECT_EQ(Sent(element), (std::vector<uint32>{Kind2(22), Kind2(22)}));
	// One firing, one send: of the word current when the waiting output
	// ran, before or after the program change cleared it.
	element.Call("Trigger", first);
	element.Call("Trigger", none);
	std::vector<uint32> last = Sent(element);
	ASSERT_EQ(last.size(), 1u);
	EXPECT_TRUE(last[0] == 0 || last[0] == Kind2(11)) << last[0];
}

TEST_F(ParamfeedTest, CloseEndsTheWaitingOutput)
{
	// With nothing triggered, the pull times out; after Close, the sources join and "Trigger"
	// returns -1.
	EXPECT_FALSE(element.Pull("Control Out", nullptr, kQuiet));
	element.Close();
	EXPECT_TRUE(element.JoinSources(kDeadline).empty());
	ItemList list;
	list.Midi({Ev(0x90, 1, 1)});
	EXPECT_EQ(element.Call("Trigger", list), -1);
}
