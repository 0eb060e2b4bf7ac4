/*
 * Tests open a Hexwatch element in a test runtime, call its "Input" port with item lists, and pull
 * its "Output" source port to compare the handed-out texts with expected hex dumps. Drain gathers
 * texts until the output goes quiet and checks the layout of each delivery on the way.
 */
#include <VantrelTest.h>

using namespace vantrel;
using namespace vantrel::testing;

namespace {

using Texts = std::vector<std::string>;

class HexwatchTest : public ::testing::Test {
protected:
	Texts Drain(size_t expected)
	{
		Texts texts;
		Delivery delivery;
		// The pull waits the long kDeadline only while fewer texts than expected have come, then
		// the short kQuiet, so an extra unexpected dump still ends up in the result.
		while (monitor.Pull("Output", &delivery, texts.size() < expected ? kDeadline : kQuiet)) {
			// Every delivery has 32 slots, the module's kOutputItems; unused slots have type 0 and
			// are skipped.
			EXPECT_EQ(delivery.size(), 32u);
			for (const ItemCopy& item : delivery) {
				if (item.type == 0)
					continue;
				EXPECT_EQ(item.type, uint32(Z_TEXT));
				std::string text = item.text();
				EXPECT_EQ(size_t(item.size), text.size() + 1) << "size counts the terminator";
				texts.push_back(text);
			}
		}
		return texts;
	}

	Runtime runtime{TestOptions()};
	Element& monitor = runtime.Open("Hexwatch");
};

std::vector<uint8> Counting(int n)
{
	std::vector<uint8> out;
	for (int i = 0; i < n; i++)
		out.push_back(uint8(i * 11));
	return out;
}

TEST_F(HexwatchTest, Registration)
{
	Module& module = monitor.GetModule();
	EXPECT_EQ(module.Description(), "Vantrel Packet Monitor");
	EXPECT_EQ(module.HelpFile(), "Tonvantrel/Hexwatch");
	ASSERT_EQ(module.Ports().size(), 2u);
	EXPECT_EQ(module.Ports()[0].name, "Output");
	EXPECT_EQ(module.Ports()[0].kind, uint32(Z_DSRC));
	EXPECT_EQ(module.Ports()[1].name, "Input");
	EXPECT_EQ(module.Ports()[1].kind, uint32(Z_FLT1));
	EXPECT_EQ(module.panel, nullptr);
}

TEST_F(HexwatchTest, DumpsShortAndLongBodies)
{
	ItemList list;
	// Only the five Sysex items give dumps; the Midi, Line and Data items are skipped, even though
	// the Data item holds F0 and F7 bytes.
	list.Sysex({0x43, 0x10, 0x4C})
		.Midi({Ev(0xF0)})
		.Line("F0\n")
		.Sysex(Counting(10))
		.Sysex(Counting(25))
		.Data({0xF0, 1, 0xF7})
		.Sysex(Counting(20))
		.Sysex({});
	Delivery before = list.snapshot();
	EXPECT_EQ(monitor.Call("Input", list), 0);
	Delivery after = list.snapshot();
	for (size_t i = 0; i < after.size(); i++)
		EXPECT_EQ(after[i].payload, before[i].payload) << "items pass unchanged";

	// A 10-byte body closes on its tenth byte with no extra break; the empty body gives only the
	// opening bracket.
	Texts expected = {
		"[ 43 10 4c]\n",
		"[ 00 0b 16 21 2c 37 42 4d 58 63]\n",
		"[ 00 0b 16 21 2c 37 42 4d 58 63\n"
		" 6e 79 84 8f 9a a5 b0 bb c6 d1\n"
		" dc e7 f2 fd 08]\n",
		"[ 00 0b 16 21 2c 37 42 4d 58 63\n"
		" 6e 79 84 8f 9a a5 b0 bb c6 d1]\n",
		"[",
	};
	EXPECT_EQ(Drain(expected.size()), expected);
}

TEST_F(HexwatchTest, QueueHoldsAtMost128Dumps)
{
	ItemList list;
	// 130 dumps against a queue of 128: the first 128 come out, the last of them holding byte 127,
	// 7f.
	for (int i = 0; i < 130; i++)
		list.Sysex({uint8(i)});
	EXPECT_EQ(monitor.Call("Input", list), 0);
	Texts texts = Drain(128);
	ASSERT_EQ(texts.size(), 128u);
	EXPECT_EQ(texts.front(), "[ 00]\n");
	EXPECT_EQ(texts.back(), "[ 7f]\n");
}

TEST_F(HexwatchTest, CloseEndsABlockedOutput)
{
	// Nothing is queued, so the pull times out; after Close the source thread joins and input is
	// refused with -1.
	EXPECT_FALSE(monitor.Pull("Output", nullptr, 20000));
	monitor.Close();
	EXPECT_TRUE(monitor.JoinSources(kDeadline).empty());
	ItemList list;
	list.Sysex({1});
	EXPECT_EQ(monitor.Call("Input", list), -1);
}

}  // namespace
