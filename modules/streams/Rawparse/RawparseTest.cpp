/*
 * Tests the "Rawparse" element, which turns raw byte items on "Data Input" into MIDI event packets
 * and sysex bodies on "MIDI Output". The RawparseTest fixture opens one element per test: Feed
 * passes chunks as one input call, and Drain pulls and decodes deliveries until the output stays
 * quiet for kQuiet. The table test opens a fresh runtime for each case. A round-trip test chains
 * the parser into "Rawencode" and checks that a randomly split stream comes back byte for byte.
 */
#include <VantrelTest.h>

using namespace vantrel;
using namespace vantrel::testing;

namespace {

using Bytes = std::vector<uint8>;

// What one output call hands out: a packet's events or a sysex body.
struct Out {
	bool sysex;
	std::vector<MIDISeq> events;
	Bytes body;
};

Out Midi(std::vector<MIDISeq> events) { return Out{false, std::move(events), {}}; }
Out Syx(Bytes body) { return Out{true, {}, std::move(body)}; }

bool operator==(const Out& a, const Out& b)
{
	return a.sysex == b.sysex && a.events == b.events && a.body == b.body;
}

std::ostream& operator<<(std::ostream& out, const Out& o)
{
	if (o.sysex) {
		out << "MSYX[" << o.body.size() << "]";
		// Only the length and at most the first 8 body bytes are printed, so a failing 260-byte
		// sysex stays readable.
		for (size_t i = 0; i < o.body.size() && i < 8; i++)
			out << " " << int(o.body[i]);
		return out;
	}
	out << "MIDI";
	for (const MIDISeq& e : o.events)
		out << " " << e;
	return out;
}

class RawparseTest : public ::testing::Test {
protected:
	void Feed(const std::vector<Bytes>& chunks)
	{
		// All chunks go into one ItemList, so they reach the parser in a single "Data Input" call,
		// as separate items.
		ItemList list;
		for (const Bytes& chunk : chunks)
			list.Data(chunk);
		EXPECT_EQ(element.Call("Data Input", list), 0);
	}

	// Everything the output hands out until it has been quiet for a while.
	std::vector<Out> Drain()
	{
		std::vector<Out> outs;
		Delivery delivery;
		while (element.Pull("MIDI Output", &delivery, kQuiet)) {
			// Each delivery is expected to have six entries: a Z_MTIM time, one Z_MIDI or Z_MSYX
			// item, and four entries of type 0.
			EXPECT_EQ(delivery.size(), 6u);
			EXPECT_EQ(delivery[0].type, uint32(Z_MTIM));
			const ItemCopy& item = delivery[1];
			for (size_t i = 2; i < delivery.size(); i++)
				EXPECT_EQ(delivery[i].type, 0u) << "one entry per call";
			if (item.type == Z_MSYX)
				outs.push_back(Syx(item.payload));
			else if (item.type == Z_MIDI)
				outs.push_back(Midi(item.events()));
			else
				ADD_FAILURE() << "unexpected item " << DescribeItem(item);
		}
		return outs;
	}

	Runtime runtime{TestOptions()};
	Element& element = runtime.Open("Rawparse");
};

Bytes Repeat(std::initializer_list<uint8> bytes, int times)
{
	Bytes out;
	for (int i = 0; i < times; i++)
		out.insert(out.end(), bytes);
	return out;
}

// Body bytes are i % 128, so each stays below 0x80 and is read as data. For example, Sysex(3)
// gives F0 00 01 02 F7, and Sysex(3, false) drops the F7.
Bytes Sysex(int bodyLength, bool terminated = true)
{
	Bytes out{0xF0};
	for (int i = 0; i < bodyLength; i++)
		out.push_back(uint8(i % 128));
	if (terminated)
		out.push_back(0xF7);
	return out;
}

// Gives the same bytes as the body built by Sysex, so Syx(Body(n)) is the expected output for
// Sysex(n).
Bytes Body(int length)
{
	Bytes out;
	for (int i = 0; i < length; i++)
		out.push_back(uint8(i % 128));
	return out;
}

TEST_F(RawparseTest, Registration)
{
	Module& module = element.GetModule();
	EXPECT_EQ(module.Description(), "Stream to MIDI");
	EXPECT_EQ(module.HelpFile(), "Flovantrel/Rawparse");
	// Port 0 is the Z_DSRC output and port 1 the Z_FLT1 input. The order matters because the
	// checks index Ports() directly.
	ASSERT_EQ(module.Ports().size(), 2u);
	EXPECT_EQ(module.Ports()[0].name, "MIDI Output");
	EXPECT_EQ(module.Ports()[0].kind, uint32(Z_DSRC));
	EXPECT_EQ(module.Ports()[1].name, "Data Input");
	EXPECT_EQ(module.Ports()[1].kind, uint32(Z_FLT1));
}

TEST_F(RawparseTest, ParsesByteStreams)
{
	std::vector<MIDISeq> thirtyThree;
	Bytes notes;
	for (int i = 0; i < 33; i++) {
		thirtyThree.push_back(Ev(0x90, i, 100));
		notes.insert(notes.end(), {0x90, uint8(i), 100});
	}
	// Sysex(260) is 262 bytes in all, fed as 200 then 62. Sysex(300) is fed as 256 then 46, and
	// its expected body stops at 260 bytes.
	Bytes exact = Sysex(260), over = Sysex(300);
	struct Case {
		const char* name;
		std::vector<Bytes> chunks;
		std::vector<Out> outs;
	} cases[] = {
		{"running status", {{0x90, 0x3C, 0x40, 0x3E, 0x40}},
			{Midi({Ev(0x90, 0x3C, 0x40), Ev(0x90, 0x3E, 0x40)})}},
		{"message split across two items", {{0x90, 0x3C}, {0x40}}, {Midi({Ev(0x90, 0x3C, 0x40)})}},
		{"split right after the status byte", {{0xB2}, {0x07, 0x64}}, {Midi({Ev(0xB2, 7, 100)})}},
		{"status at the start of an item abandons the message", {{0x90, 0x3C}, {0x80, 0x3C, 0x00}},
			{Midi({Ev(0x80, 0x3C, 0)})}},
		{"high-bit byte among a message's data bytes is data", {{0x90, 0x3C, 0x85}},
			{Midi({Ev(0x90, 0x3C, 0x85)})}},
		{"one-byte messages with running status", {{0xC1, 5, 6, 0xD3, 0x40}},
			{Midi({Ev(0xC1, 5), Ev(0xC1, 6), Ev(0xD3, 0x40)})}},
		{"pitch bend and system common", {{0xE0, 0x00, 0x40, 0xF2, 1, 2, 0xF3, 9}},
			{Midi({Ev(0xE0, 0, 0x40), Ev(0xF2, 1, 2), Ev(0xF3, 9)})}},
		{"real-time byte and a stray data byte after it", {{0xF8, 0x11, 0x90, 1, 2}},
			{Midi({Ev(0xF8), Ev(0x90, 1, 2)})}},
		{"data bytes before any status are dropped", {{0x12, 0x34, 0x90, 1, 2}}, {Midi({Ev(0x90, 1, 2)})}},
		{"33 messages in one item give packets of 32 and 1", {notes},
			{Midi({thirtyThree.begin(), thirtyThree.begin() + 32}), Midi({thirtyThree[32]})}},
		{"count 0", {Bytes()}, {}},
		{"sysex", {{0xF0, 0x01, 0x02, 0xF7}}, {Syx({1, 2})}},
		{"empty sysex", {{0xF0, 0xF7}}, {Syx({})}},
		{"sysex over three items", {{0xF0, 1}, {2, 3}, {4, 0xF7}}, {Syx({1, 2, 3, 4})}},
		{"sysex ending right at an item start", {{0xF0, 1, 2}, {0xF7, 0x90, 1, 2}},
			{Syx({1, 2}), Midi({Ev(0x90, 1, 2)})}},
		{"a status byte at an item start stays in the sysex body", {{0xF0, 1}, {0x90, 2, 0xF7}},
			{Syx({1, 0x90, 2})}},
		{"real-time byte inside a message comes before it", {{0x90, 0x3C, 0xF8, 0x40}},
			{Midi({Ev(0xF8), Ev(0x90, 0x3C, 0x40)})}},
		{"real-time bytes keep the running status", {{0x90, 1, 2, 0xFE, 3, 0xF8, 4}},
			{Midi({Ev(0x90, 1, 2), Ev(0xFE), Ev(0xF8), Ev(0x90, 3, 4)})}},
		{"real-time byte at an item start goes on with the message", {{0xB0, 7}, {0xFF, 100}},
			{Midi({Ev(0xFF), Ev(0xB0, 7, 100)})}},
		{"a status after a real-time byte at an item start still abandons", {{0x90, 1}, {0xF8, 0x80, 1, 0}},
			{Midi({Ev(0xF8), Ev(0x80, 1, 0)})}},
		{"real-time bytes inside a sysex come before it", {{0x90, 1, 2, 0xF0, 1, 0xF8}, {2, 0xFE, 0xF7}},
			{Midi({Ev(0x90, 1, 2)}), Midi({Ev(0xF8)}), Midi({Ev(0xFE)}), Syx({1, 2})}},
		{"data after a sysex start another sysex", {{0xF0, 1, 0xF7, 5, 6, 0xF7}}, {Syx({1}), Syx({5, 6})}},
		{"events keep their order around a sysex",
			{{0x90, 1, 2, 0xF0, 9, 0xF7, 0x80, 1, 0}},
			{Midi({Ev(0x90, 1, 2)}), Syx({9}), Midi({Ev(0x80, 1, 0)})}},
		{"sysex of 254 bytes inside one item", {Sysex(254)}, {Syx(Body(254))}},
		{"sysex of exactly 260 bytes", {Bytes(exact.begin(), exact.begin() + 200),
			Bytes(exact.begin() + 200, exact.end())}, {Syx(Body(260))}},
		{"sysex beyond 260 bytes is cut", {Bytes(over.begin(), over.begin() + 256),
			Bytes(over.begin() + 256, over.end())}, {Syx(Body(260))}},
	};
	for (const Case& c : cases) {
		// Each case gets its own runtime, so a partial message or running status left by one case
		// cannot leak into the next.
		Runtime fresh{TestOptions()};
		Element& parser = fresh.Open("Rawparse");
		ItemList list;
		for (const Bytes& chunk : c.chunks)
			list.Data(chunk);
		EXPECT_EQ(parser.Call("Data Input", list), 0) << c.name;
		std::vector<Out> outs;
		Delivery delivery;
		while (parser.Pull("MIDI Output", &delivery, kQuiet)) {
			if (delivery[1].type == Z_MSYX)
				outs.push_back(Syx(delivery[1].payload));
			else
				outs.push_back(Midi(delivery[1].events()));
		}
		EXPECT_EQ(outs, c.outs) << c.name;
	}
}

// Raw bytes through the parser and the encoder: clock and active sensing
// anywhere in a stream (split into items anywhere) come back as they went
// in, except that one inside a message comes out just before it.
TEST(RawparseRoundTrip, RealTimeBytesAnywhere)
{
	Runtime runtime{TestOptions()};
	Element& parse = runtime.Open("Rawparse");
	Element& encode = runtime.Open("Rawencode");
	runtime.Connect(parse, "MIDI Output", encode, "Input");
	runtime.Start();
	// The fixed seed makes the generated stream and its item splits the same on every run.
	uint32 seed = 7;
	auto next = [&](uint32 n) {
		seed = seed * 1103515245 + 12345;
		// The bits from 16 up are taken modulo n, giving a value from 0 to n-1.
		return uint8((seed >> 16) % n);
	};
	Bytes in, expected;
	for (int m = 0; m < 3000; m++) {
		Bytes message;
		switch (next(4)) {
			case 0: message = {uint8(0x90 | next(16)), next(128), next(128)}; break;
			case 1: message = {uint8(0xC0 | next(16)), next(128)}; break;
			case 2: message = {uint8(0xE0 | next(16)), next(128), next(128)}; break;
			// A terminated sysex with a body of 1 to 40 bytes. Its body bytes stay below 0x80, so
			// the encoder has nothing to confuse with status bytes.
			default: message = Sysex(1 + next(40)); break;
		}
		uint8 realtime = next(2) ? 0xF8 : 0xFE;
		Bytes sent = message;
		if (next(3) == 0) {
			// The insert position runs from 1 to size-1, so the real-time byte lands after the
			// status byte and before the last byte. For a 3-byte note it goes at position 1 or 2.
			// In the expected stream it comes just before the whole message.
			sent.insert(sent.begin() + 1 + next(uint32(message.size() - 1)), realtime);
			expected.push_back(realtime);
		}
		in.insert(in.end(), sent.begin(), sent.end());
		expected.insert(expected.end(), message.begin(), message.end());
		if (next(5) == 0) {
			// A real-time byte between messages is expected back in the same place.
			in.push_back(realtime);
			expected.push_back(realtime);
		}
	}
	for (size_t at = 0; at < in.size();) {
		ItemList list;
		for (int i = 0; i < 4 && at < in.size(); i++) {
			// Each item holds 1 to 256 bytes, cut to what is left. Up to four items go into one
			// call, so messages and sysex split at any byte.
			size_t n = std::min<size_t>(1 + next(256), in.size() - at);
			list.Data(Bytes(in.begin() + long(at), in.begin() + long(at + n)));
			at += n;
		}
		ASSERT_EQ(parse.Call("Data Input", list), 0);
	}
	Bytes out;
	Delivery delivery;
	// Stops once at least as many bytes as expected have arrived, or when a pull returns false
	// within kDeadline. A short output then shows up as a mismatch instead of a hang.
	while (out.size() < expected.size() && encode.Pull("Output", &delivery, kDeadline))
		for (const ItemCopy& item : delivery)
			if (item.type == Z_DATA) {
				Bytes bytes = item.bytes();
				out.insert(out.end(), bytes.begin(), bytes.end());
			}
	EXPECT_EQ(out, expected);
	// A dropped count above zero on either element would mean bytes were lost rather than parsed.
	EXPECT_EQ(parse.Dropped() + encode.Dropped(), 0);
}

TEST_F(RawparseTest, PartialMessageWaitsForItsLastByte)
{
	Feed({{0x90, 0x3C}});
	// Two bytes of a three-byte note give no output until the third byte arrives in a later call.
	EXPECT_TRUE(Drain().empty());
	Feed({{0x40}});
	EXPECT_EQ(Drain(), std::vector<Out>{Midi({Ev(0x90, 0x3C, 0x40)})});
}

TEST_F(RawparseTest, InputItemsPassUnchanged)
{
	ItemList list;
	// Mixes time, data, end-of-data and line items, to check that the parser reads its input list
	// without changing any entry's type or payload.
	list.Time(7).Data({0x90, 1, 2}).EndOfData().Line("x\n");
	Delivery before = list.snapshot();
	EXPECT_EQ(element.Call("Data Input", list), 0);
	Delivery after = list.snapshot();
	ASSERT_EQ(after.size(), before.size());
	for (size_t i = 0; i < after.size(); i++) {
		EXPECT_EQ(after[i].type, before[i].type);
		EXPECT_EQ(after[i].payload, before[i].payload);
	}
}

TEST_F(RawparseTest, QueueHoldsAtMost128Entries)
{
	// 130 empty sysex messages, each its own entry, before anything drains.
	Feed({Repeat({0xF0, 0xF7}, 128), Repeat({0xF0, 0xF7}, 2)});
	// Of the 130 entries, only 128 come out; the last two sysex messages are expected to be lost.
	std::vector<Out> outs = Drain();
	EXPECT_EQ(outs.size(), 128u);
	// Once drained, the queue takes entries again.
	Feed({{0xF0, 0x05, 0xF7}});
	EXPECT_EQ(Drain(), std::vector<Out>{Syx({5})});
}

TEST_F(RawparseTest, DeliveryTimeIsNow)
{
	// system_time() is in microseconds, so dividing by 1000 gives milliseconds, the unit the time
	// entry is compared in.
	int32 before = int32(system_time() / 1000);
	Feed({{0x90, 1, 2}});
	Delivery delivery;
	ASSERT_TRUE(element.Pull("MIDI Output", &delivery, kDeadline));
	// The delivery time must fall between the moments just before the feed and just after the
	// pull.
	EXPECT_GE(delivery[0].value(), before);
	EXPECT_LE(delivery[0].value(), int32(system_time() / 1000));
}

TEST_F(RawparseTest, CloseEndsABlockedOutputAndRefusesInput)
{
	EXPECT_FALSE(element.Pull("MIDI Output", nullptr, 20000));  // now blocked
	element.Close();
	// After Close, the blocked output source ends, so joining it is expected to leave nothing
	// unfinished.
	EXPECT_TRUE(element.JoinSources(kDeadline).empty());
	ItemList list;
	list.Data({0x90, 1, 2});
	// Once closed, the input port refuses data with -1 instead of parsing it.
	EXPECT_EQ(element.Call("Data Input", list), -1);
}

}  // namespace
