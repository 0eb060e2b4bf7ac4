/*
 * Drives the Hexsend element through the test runtime by calling its "Input" port with item lists
 * and pulling its "Output" port. Each collected 'MSYX' body is compared with the bytes the bracket
 * syntax should give. Collect starts the output port so finished messages are taken as they come,
 * and Sent drains whatever went out. Cases cover the syntax, the size and value limits, end of
 * stream, a hand-over that waits for collection, and closing.
 */
#include <VantrelTest.h>

#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <vector>

using namespace vantrel;
using namespace vantrel::testing;

namespace {

using Body = std::vector<uint8>;
using Bodies = std::vector<Body>;

class HexsendTest : public ::testing::Test {
protected:
	Runtime runtime{TestOptions()};
	Element& element = runtime.Open("Hexsend");

	// Starts the output port, so that every finished message is collected.
	void Collect(Element& e) { e.Pull("Output", nullptr, 0); }

	// Every body sent until the output stays quiet.
	Bodies Sent(Element& e)
	{
		Bodies bodies;
		Delivery out;
		while (e.Pull("Output", &out, kQuiet)) {
			// SendMIDIPacket allocates six items per packet, with the time in item 0 and the body
			// in item 1.
			EXPECT_EQ(out.size(), 6u);
			EXPECT_EQ(out[0].type, uint32(Z_MTIM));
			EXPECT_EQ(out[1].type, uint32(Z_MSYX));
			bodies.push_back(out[1].payload);
		}
		return bodies;
	}

	// A 'DATA' chunk with any count, negative ones included.
	static void AddChunk(ItemList& list, const std::string& bytes, int32 count)
	{
		// calloc zeroes the chunk, so bytes past the string are zero and a negative count stops at
		// the first of them, within kDataBufSize.
		DataBuf* chunk = static_cast<DataBuf*>(calloc(1, sizeof(DataBuf)));
		memcpy(chunk->data, bytes.data(), std::min<size_t>(bytes.size(), kDataBufSize));
		chunk->count = count;
		list.Raw(Z_DATA, chunk, sizeof(DataBuf));
	}
};

}  // namespace

TEST_F(HexsendTest, Registration)
{
	Module& module = element.GetModule();
	EXPECT_EQ(module.Description(), "System Exclusive Generator");
	EXPECT_EQ(module.HelpFile(), "Tonvantrel/Hexsend");
	ASSERT_EQ(module.Ports().size(), 2u);
	EXPECT_EQ(module.Ports()[0].name, "Output");
	EXPECT_EQ(module.Ports()[0].kind, uint32(Z_DSRC));
	EXPECT_EQ(module.Ports()[1].name, "Input");
	EXPECT_EQ(module.Ports()[1].kind, uint32(Z_FILT));
	EXPECT_EQ(module.panel, nullptr);
	EXPECT_EQ(module.saveState, nullptr);
}

TEST_F(HexsendTest, TextsGiveBodies)
{
	// Worked checksum for the first case, over 40 00 7F 00: (0-0x40)&0x7F is 0x40, then 0x40 after
	// 00, then (0x40-0x7F)&0x7F is 0x41, then 0x41 after 00, which is the byte appended at "]".
	struct Case {
		const char* name;
		std::function<void(ItemList&)> build;
		Bodies bodies;
	} cases[] = {
		{"checksummed part", [](ItemList& l) { l.Line("[41 10 42 12 ! 40 00 7F 00]\n"); },
		 {{0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41}}},
		{"N switches the rest to decimal", [](ItemList& l) { l.Line("[N65 16]"); }, {{0x41, 0x10}}},
		{"X back to hexadecimal, lower case", [](ItemList& l) { l.Line("[n10 x10 10]"); },
		 {{10, 0x10, 0x10}}},
		{"a letter ends the number and is dropped", [](ItemList& l) { l.Line("[x7f][7g]"); },
		 {{0x7F}, {0x07}}},
		{"X or N alone is 0", [](ItemList& l) { l.Line("[X N 5]"); }, {{0, 0, 5}}},
		{"decimal checksum, numbers before ! not counted", [](ItemList& l) { l.Line("[N9 ! 100 27]"); },
		 {{9, 100, 27, 1}}},
		{"a second ! restarts the checksum", [](ItemList& l) { l.Line("[!7F !01]"); }, {{0x7F, 0x01, 0x7F}}},
		{"spanning lines", [](ItemList& l) { l.Line("[F0 7E\n").Line("01 ]\n"); }, {{0xF0, 0x7E, 0x01}}},
		{"comment text around messages", [](ItemList& l) { l.Text("see ] [01 02] and 33 ]\nok [03]"); },
		 {{1, 2}, {3}}},
		{"[ inside a message ends a number", [](ItemList& l) { l.Line("[01[02]"); }, {{1, 2}}},
		{"empty message sends nothing, the next goes", [](ItemList& l) { l.Line("[] [ ] [05]"); }, {{5}}},
		{"numbers above 255 are dropped", [](ItemList& l) { l.Line("[100 41 N256 255]"); }, {{0x41, 255}}},
		{"] right after a big number still ends it", [](ItemList& l) { l.Line("[41 1FF][42]"); },
		 {{0x41}, {0x42}}},
		{"! right after a big number still counts", [](ItemList& l) { l.Line("[41 FFF!10]"); },
		 {{0x41, 0x10, 0x70}}},
		{"a very long number does not overflow",
		 [](ItemList& l) { l.Line("[N123456789012345678901234567890123456789 7]"); }, {{7}}},
		{"a number split between chunks",
		 [](ItemList& l) { l.Data({'[', '4'}).Data({'1', ' ', '4'}).Data({'2', ']'}); }, {{0x41, 0x42}}},
		{"a number split between lines", [](ItemList& l) { l.Line("[4").Line("1]"); }, {{0x41}}},
		{"chunk count bounds the text",
		 [](ItemList& l) {
			 AddChunk(l, "[01]", 4);
			 // With count 4 only "[02]" is parsed; "hidden [03]" lies past the count and is never
			 // seen.
			 AddChunk(l, "[02] hidden [03]", 4);
			 AddChunk(l, std::string("[06]") + '\0' + "[07]", -1);  // ends at its zero byte
		 },
		 {{1}, {2}, {6}}},
		{"other items are skipped", [](ItemList& l) { l.Time(5).Value(Z_CHRD, 0x5B).Line("[0A]"); }, {{10}}},
	};
	for (const Case& c : cases) {
		// Each case gets a fresh element, because the parser state and the hexadecimal flag carry
		// over from one call to the next.
		Element& e = runtime.Open("Hexsend");
		Collect(e);
		ItemList list;
		c.build(list);
		// The snapshot taken before the call lets the loop below check that ProcessInput leaves
		// every item as it came.
		Delivery before = list.snapshot();
		EXPECT_EQ(e.Call("Input", list), 0) << c.name;
		EXPECT_EQ(Sent(e), c.bodies) << c.name;
		// The input passes on as it came.
		Delivery after = list.snapshot();
		ASSERT_EQ(after.size(), before.size());
		for (size_t i = 0; i < after.size(); i++)
			EXPECT_EQ(DescribeItem(after[i]), DescribeItem(before[i])) << c.name;
	}
}

TEST_F(HexsendTest, EndOfDataStopsTheCallAndDropsAnOpenMessage)
{
	Collect(element);
	ItemList list;
	// The end-of-data item makes ProcessInput return at once, so "02] [09]" in the same list is
	// never parsed and the open "[01" is dropped.
	list.Line("[01").EndOfData().Line("02] [09]");
	EXPECT_EQ(element.Call("Input", list), 0);
	EXPECT_EQ(Sent(element), Bodies{});
	ItemList next;
	// "03]" now falls outside any message and counts as comment; only "[04]" is sent.
	next.Line("03] [04]");
	EXPECT_EQ(element.Call("Input", next), 0);
	EXPECT_EQ(Sent(element), Bodies{{4}});
}

TEST_F(HexsendTest, OverlongBodyIsDroppedWhole)
{
	Collect(element);
	const size_t cap = 65536;
	std::string text = "[";
	// 65536 numbers give exactly kMaxBody bytes; overlong is set only when a byte arrives while
	// the body already holds kMaxBody.
	for (size_t i = 0; i < cap; i++)
		text += "7 ";
	ItemList atCap;
	atCap.Text(text + "]");
	EXPECT_EQ(element.Call("Input", atCap), 0);
	Bodies sent = Sent(element);
	ASSERT_EQ(sent.size(), 1u);
	EXPECT_EQ(sent[0], Body(cap, 7));

	// One byte more, spread over many lines: nothing, and the parser is
	// ready for the next message.
	for (size_t line = 0; line < 8; line++) {
		ItemList part;
		part.Text(line == 0 ? text : text.substr(1, cap / 4));
		EXPECT_EQ(element.Call("Input", part), 0);
	}
	ItemList end;
	end.Line("]\n[02]");
	EXPECT_EQ(element.Call("Input", end), 0);
	EXPECT_EQ(Sent(element), Bodies{{2}});
}

TEST_F(HexsendTest, InputWaitsForCollectionAndCloseReleasesIt)
{
	// No one collects: the first message waits, the second blocks the call.
	ItemList first;
	first.Line("[01]");
	EXPECT_EQ(element.Call("Input", first), 0);
	auto blocked = std::async(std::launch::async, [&] {
		ItemList second;
		second.Line("[02]");
		return element.Call("Input", second);
	});
	// Timing out after kQuiet shows the second call is still held by the uncollected first
	// message.
	EXPECT_EQ(blocked.wait_for(std::chrono::microseconds(kQuiet)), std::future_status::timeout);
	Delivery out;
	ASSERT_TRUE(element.Pull("Output", &out, kDeadline));
	EXPECT_EQ(out[1].payload, Body{1});
	// Once the first body is pulled, the held call finishes its hand-over and returns 0.
	EXPECT_EQ(blocked.get(), 0);
	ASSERT_TRUE(element.Pull("Output", &out, kDeadline));
	EXPECT_EQ(out[1].payload, Body{2});

	// Stalled again; closing ends the waiting call with -1, and a closed
	// element refuses input.
	Element& stalled = runtime.Open("Hexsend");
	ItemList a;
	a.Line("[0A]");
	EXPECT_EQ(stalled.Call("Input", a), 0);
	auto waiting = std::async(std::launch::async, [&] {
		ItemList b;
		b.Line("[0B]");
		return stalled.Call("Input", b);
	});
	EXPECT_EQ(waiting.wait_for(std::chrono::microseconds(kQuiet)), std::future_status::timeout);
	// Closing makes the pending hand-over fail, so procText returns false and the call reports -1.
	stalled.Close();
	EXPECT_EQ(waiting.get(), -1);
	ItemList c;
	c.Line("[0C]");
	// The closed flag is checked before any parsing, so new input is refused outright.
	EXPECT_EQ(stalled.Call("Input", c), -1);
}

TEST_F(HexsendTest, WhatIsLeftAtCloseIsFreed)
{
	// A message finished but never collected, and one still open: both go
	// with the element (the leak checker sees anything left behind).
	ItemList list;
	list.Line("[01 02] [03 04");
	EXPECT_EQ(element.Call("Input", list), 0);
	element.Close();
	EXPECT_TRUE(element.JoinSources(kDeadline).empty());
	// TerminateElem deletes the element, whose destructor frees the finished but uncollected
	// block; the open "[03 04" lives only in the body vector.
	element.Terminate();

	// A running output port returns -1 once closed.
	Element& running = runtime.Open("Hexsend");
	Collect(running);
	ItemList one;
	one.Line("[05]");
	EXPECT_EQ(running.Call("Input", one), 0);
	EXPECT_EQ(Sent(running), Bodies{{5}});
	// With the element closed, the running output port releases its items and returns -1, which
	// lets JoinSources finish.
	running.Close();
	EXPECT_TRUE(running.JoinSources(kDeadline).empty());
}
