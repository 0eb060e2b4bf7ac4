/*
 * Tests open an Itemwatch element, call "Input" with item lists and pull "Output", comparing the
 * handed-out lines with the expected item lines and separators. Drain collects lines until the
 * output is quiet and checks that each delivery has 11 slots and each line item has size 80, the
 * module's line buffer size. It can also record how many lines each pull carried, which shows how
 * full each output call was. Pointer renders addresses the same way as the module's %p, so the
 * expected lines match on any platform.
 */
#include <VantrelTest.h>

#include <cstdio>

using namespace vantrel;
using namespace vantrel::testing;

namespace {

using Lines = std::vector<std::string>;

const char kSeparator[] = "------------------------\n";

class ItemwatchTest : public ::testing::Test {
protected:
	// Lines handed out until the output is quiet; checks the item layout.
	Lines Drain(size_t expected, std::vector<size_t>* perCall = nullptr)
	{
		Lines lines;
		Delivery delivery;
		// Waits the long kDeadline only until the expected count is reached, then kQuiet, so
		// surplus lines are still caught.
		while (monitor.Pull("Output", &delivery, lines.size() < expected ? kDeadline : kQuiet)) {
			EXPECT_EQ(delivery.size(), 11u);
			size_t n = 0;
			for (const ItemCopy& item : delivery) {
				if (item.type == 0)
					continue;
				EXPECT_EQ(item.type, uint32(Z_LINE));
				EXPECT_EQ(item.size, 80);
				lines.push_back(item.text());
				n++;
			}
			if (perCall)
				perCall->push_back(n);
		}
		return lines;
	}

	static std::string Pointer(const void* p)
	{
		char text[40];
		snprintf(text, sizeof(text), "%p", p);
		return text;
	}

	Runtime runtime{TestOptions()};
	Element& monitor = runtime.Open("Itemwatch");
};

TEST_F(ItemwatchTest, Registration)
{
	Module& module = monitor.GetModule();
	EXPECT_EQ(module.Description(), "Vantrel Packet Monitor");
	EXPECT_FALSE(module.HasHelpFile());
	ASSERT_EQ(module.Ports().size(), 2u);
	EXPECT_EQ(module.Ports()[0].name, "Output");
	EXPECT_EQ(module.Ports()[0].kind, uint32(Z_DSRC));
	EXPECT_EQ(module.Ports()[1].name, "Input");
	EXPECT_EQ(module.Ports()[1].kind, uint32(Z_FLT1));
}

TEST_F(ItemwatchTest, OneLinePerItemThenASeparator)
{
	ItemList list;
	// Traced: Time(1500) shows data word 0x5dc; the Empty slot gives no line; Value(Z_CTRL, -1)
	// shows 0xffffffff; "hi\n" has size 4 with its terminator.
	list.Time(1500).Empty().Midi({Ev(0x90, 60, 100)}).Value(Z_CTRL, -1).Line("hi\n");
	Delivery before = list.snapshot();
	EXPECT_EQ(monitor.Call("Input", list), 0);
	Delivery after = list.snapshot();
	for (size_t i = 0; i < after.size(); i++)
		EXPECT_EQ(after[i].payload, before[i].payload) << "items pass unchanged";

	Lines expected = {
		"MTIM      0 [0x5dc]\n",
		"MIDI    128 [" + Pointer(list[2].data) + "]\n",
		"CTRL      0 [0xffffffff]\n",
		"LINE      4 [" + Pointer(list[4].data) + "]\n",
		kSeparator,
	};
	EXPECT_EQ(Drain(expected.size()), expected);

	// An empty list, or one holding only empty slots, gives the separator.
	ItemList empty, blanks;
	// Two type-0 slots write no item lines, so each call yields only the separator.
	blanks.Empty().Empty();
	EXPECT_EQ(monitor.Call("Input", empty), 0);
	EXPECT_EQ(monitor.Call("Input", blanks), 0);
	EXPECT_EQ(Drain(2), (Lines{kSeparator, kSeparator}));
}

TEST_F(ItemwatchTest, ElevenLinesPerOutputCall)
{
	// 25 items and a separator: 11, 11 and 4 lines. The lines are queued
	// before the output starts, so the calls are fully packed.
	ItemList list;
	for (int i = 0; i < 25; i++)
		list.Value(Z_MTPO, i);
	EXPECT_EQ(monitor.Call("Input", list), 0);
	std::vector<size_t> perCall;
	Lines lines = Drain(26, &perCall);
	ASSERT_EQ(lines.size(), 26u);
	EXPECT_EQ(perCall, (std::vector<size_t>{11, 11, 4}));
	// The 25th value item carries 24, which is 0x18 in the data word.
	EXPECT_EQ(lines[24], "MTPO      0 [0x18]\n");
	EXPECT_EQ(lines[25], kSeparator);

	// More than the 128 lines other monitors keep are all handed out.
	ItemList big;
	// 200 items and a separator make 201 lines; the queue limit is INT_MAX, so none are dropped.
	for (int i = 0; i < 200; i++)
		big.Value(Z_SWCH, i);
	EXPECT_EQ(monitor.Call("Input", big), 0);
	EXPECT_EQ(Drain(201).size(), 201u);
}

TEST_F(ItemwatchTest, ConcurrentInputsKeepTheirListsTogether)
{
	// Sources run while two threads feed, and each call's two identical lines must come out next
	// to their separator: 2 threads × 30 calls × 3 lines is 180.
	monitor.StartSources();
	auto feed = [&](uint32 type) {
		for (int n = 0; n < 30; n++) {
			ItemList list;
			list.Value(type, n).Value(type, n);
			monitor.Call("Input", list);
		}
	};
	std::thread a(feed, Z_CTRL), b(feed, Z_SWCH);
	a.join();
	b.join();
	Lines lines = Drain(180);
	ASSERT_EQ(lines.size(), 180u);
	for (size_t i = 0; i < lines.size(); i += 3) {
		EXPECT_EQ(lines[i], lines[i + 1]) << "line " << i;
		EXPECT_EQ(lines[i + 2], kSeparator) << "line " << i;
	}
}

TEST_F(ItemwatchTest, CloseEndsABlockedOutput)
{
	// The pull times out with nothing queued; Close lets the source join, and later input returns
	// -1.
	EXPECT_FALSE(monitor.Pull("Output", nullptr, 20000));
	monitor.Close();
	EXPECT_TRUE(monitor.JoinSources(kDeadline).empty());
	ItemList list;
	list.Time(1);
	EXPECT_EQ(monitor.Call("Input", list), -1);
}

}  // namespace
