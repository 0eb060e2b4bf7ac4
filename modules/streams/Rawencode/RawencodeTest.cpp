/*
 * Tests Rawencode through the runtime: its registration, how each kind of input item becomes raw
 * bytes, the 128-entry queue bound with 32 chunks taken per pull, ending a blocked pull on close,
 * and round trips from the Rawparse parser into the encoder. Collect checks the layout of each
 * output delivery and gathers its chunks, while Drain pulls until the output falls quiet.
 * RoundTrip feeds raw bytes to the parser in slices of a chosen size and joins the encoder's
 * chunks back together for comparison.
 */
#include <VantrelTest.h>

#include <fstream>
#include <functional>
#include <random>

using namespace vantrel;
using namespace vantrel::testing;

namespace {

using Bytes = std::vector<uint8>;
using Chunks = std::vector<Bytes>;

// The chunks an output delivery carries, checking the item layout.
void Collect(const Delivery& delivery, Chunks* chunks)
{
	EXPECT_EQ(delivery.size(), 32u);
	bool ended = false;
	for (const ItemCopy& item : delivery) {
		// An item of type 0 ends the filled part of the delivery; any chunk after it is an error.
		if (item.type == 0) {
			ended = true;
			continue;
		}
		EXPECT_FALSE(ended) << "chunks fill the items from the first";
		EXPECT_EQ(item.type, uint32(Z_DATA));
		// Every chunk item has size 260, whatever number of bytes it holds.
		EXPECT_EQ(item.size, 260);
		chunks->push_back(item.bytes());
	}
}

Chunks Drain(Element& element, const char* port, size_t expected)
{
	Chunks chunks;
	Delivery delivery;
	// The pull waits the long deadline while chunks are still due, then only kQuiet, which also
	// catches any extra chunk.
	while (element.Pull(port, &delivery, chunks.size() < expected ? kDeadline : kQuiet))
		Collect(delivery, &chunks);
	return chunks;
}

Bytes Body(int length)
{
	Bytes out;
	for (int i = 0; i < length; i++)
		out.push_back(uint8(i % 128));
	return out;
}

Bytes Framed(const Bytes& body)
{
	Bytes out{0xF0};
	out.insert(out.end(), body.begin(), body.end());
	out.push_back(0xF7);
	return out;
}

class RawencodeTest : public ::testing::Test {
protected:
	Runtime runtime{TestOptions()};
};

TEST_F(RawencodeTest, Registration)
{
	Module& module = runtime.Open("Rawencode").GetModule();
	EXPECT_EQ(module.Description(), "MIDI to Data Stream");
	EXPECT_EQ(module.HelpFile(), "Tonvantrel/Rawencode");
	ASSERT_EQ(module.Ports().size(), 2u);
	EXPECT_EQ(module.Ports()[0].name, "Output");
	EXPECT_EQ(module.Ports()[0].kind, uint32(Z_DSRC));
	EXPECT_EQ(module.Ports()[1].name, "Input");
	EXPECT_EQ(module.Ports()[1].kind, uint32(Z_FLT1));
	EXPECT_EQ(module.panel, nullptr);
}

TEST_F(RawencodeTest, EncodesPacketsAndSysex)
{
	std::vector<MIDISeq> full;
	Bytes fullBytes;
	// Thirty-two events fill every slot of the packet, so there is no terminator; each encodes as
	// three bytes.
	for (int i = 0; i < 32; i++) {
		full.push_back(Ev(0xE5, i, 127 - i, 0xFF));
		fullBytes.insert(fullBytes.end(), {0xE5, uint8(i), uint8(127 - i)});
	}
	struct Case {
		const char* name;
		std::function<void(ItemList&)> build;
		Chunks chunks;
	} cases[] = {
		{"note-on, program change and clock",
			[](ItemList& l) { l.Time(5).Midi({Ev(0x90, 60, 100), Ev(0xC3, 73), Ev(0xF8)}); },
			{{0x90, 60, 100, 0xC3, 73, 0xF8}}},
		{"every channel message class, marks never written",
			[](ItemList& l) {
				// The fourth Ev argument varies from event to event but never appears in the
				// output.
				l.Midi({Ev(0x81, 1, 2, 1), Ev(0x92, 3, 4, 2), Ev(0xA3, 5, 6, 4), Ev(0xB4, 7, 8, 8),
					Ev(0xC5, 9, 99, 16), Ev(0xD6, 10, 99, 32), Ev(0xE7, 11, 12, 64)});
			},
			{{0x81, 1, 2, 0x92, 3, 4, 0xA3, 5, 6, 0xB4, 7, 8, 0xC5, 9, 0xD6, 10, 0xE7, 11, 12}}},
		{"repeated note-ons each carry their status",
			[](ItemList& l) { l.Midi({Ev(0x90, 60, 1), Ev(0x90, 62, 2), Ev(0x90, 64, 0)}); },
			{{0x90, 60, 1, 0x90, 62, 2, 0x90, 64, 0}}},
		{"system common dropped, real time kept",
			[](ItemList& l) { l.Midi({Ev(0xF2, 1, 2), Ev(0xFA), Ev(0xF3, 4), Ev(0xF6), Ev(0xFE), Ev(0xF7)}); },
			{{0xFA, 0xFE}}},
		{"only system common gives an empty chunk",
			[](ItemList& l) { l.Midi({Ev(0xF1, 1), Ev(0xF0), Ev(0xF7)}); }, {{}}},
		{"an empty packet gives an empty chunk", [](ItemList& l) { l.Midi({}); }, {{}}},
		{"a full packet without terminator", [&](ItemList& l) { l.MidiSlots(full); }, {fullBytes}},
		{"events after the terminator are not read",
			[](ItemList& l) {
				std::vector<MIDISeq> slots(32, Ev(0x90, 1, 1));
				// An event with status 0 ends the packet, so only the first two events are read.
				slots[2] = Ev(0);
				l.MidiSlots(slots);
			},
			{{0x90, 1, 1, 0x90, 1, 1}}},
		{"sysex bodies: 254 bytes fill a chunk, 255 are dropped, 0 is framing only",
			[](ItemList& l) { l.Sysex(Body(254)).Sysex(Body(255)).Sysex({}).Sysex({0x43, 0x10}); },
			{Framed(Body(254)), {0xF0, 0xF7}, {0xF0, 0x43, 0x10, 0xF7}}},
		{"items in order, other types ignored",
			[](ItemList& l) {
				// Empty, line, data and end-of-data items yield no chunks; the sysex and MIDI
				// items yield theirs in list order.
				l.Empty().Line("x\n").Sysex({1}).Data({0x90, 1, 1}).Midi({Ev(0xB0, 7, 100)}).EndOfData();
			},
			{{0xF0, 1, 0xF7}, {0xB0, 7, 100}}},
	};
	for (const Case& c : cases) {
		Element& element = runtime.Open("Rawencode");
		ItemList list;
		c.build(list);
		// The input port must pass the items on exactly as they arrived.
		Delivery before = list.snapshot();
		EXPECT_EQ(element.Call("Input", list), 0) << c.name;
		Delivery after = list.snapshot();
		for (size_t i = 0; i < after.size(); i++) {
			EXPECT_EQ(after[i].type, before[i].type) << c.name << ": items are left as they came";
			EXPECT_EQ(after[i].payload, before[i].payload) << c.name;
		}
		EXPECT_EQ(Drain(element, "Output", c.chunks.size()), c.chunks) << c.name;
	}
}

TEST_F(RawencodeTest, QueueHolds128ChunksAndOutputTakes32PerCall)
{
	Element& element = runtime.Open("Rawencode");
	// Program changes 0 to 129, two more than the queue holds.
	for (int i = 0; i < 130; i++) {
		ItemList list;
		list.Midi({Ev(0xC0, i % 128)});
		EXPECT_EQ(element.Call("Input", list), 0);
	}
	Delivery delivery;
	Chunks chunks;
	for (int call = 0; call < 4; call++) {
		ASSERT_TRUE(element.Pull("Output", &delivery, kDeadline));
		Collect(delivery, &chunks);
		EXPECT_EQ(chunks.size(), size_t(32 * (call + 1)));
	}
	// Entries 128 and 129 were dropped, so the last chunk is program 127.
	EXPECT_FALSE(element.Pull("Output", &delivery, kQuiet)) << "two chunks beyond the bound were lost";
	EXPECT_EQ(chunks.front(), (Bytes{0xC0, 0}));
	EXPECT_EQ(chunks.back(), (Bytes{0xC0, 127}));

	// Drained, it queues again with recycled buffers.
	ItemList more;
	// 0xFC is a real-time byte, and the encoder keeps those.
	more.Midi({Ev(0xFC)});
	element.Call("Input", more);
	EXPECT_EQ(Drain(element, "Output", 1), Chunks{{0xFC}});
}

TEST_F(RawencodeTest, CloseEndsABlockedOutput)
{
	Element& element = runtime.Open("Rawencode");
	// An output with nothing queued stays blocked until the timeout.
	EXPECT_FALSE(element.Pull("Output", nullptr, 20000));
	element.Close();
	EXPECT_TRUE(element.JoinSources(kDeadline).empty());
	ItemList list;
	list.Midi({Ev(0x90, 1, 1)});
	// Once closed, the input refuses items with -1.
	EXPECT_EQ(element.Call("Input", list), -1);
}

// Raw bytes through the parser and back through the encoder.
class RoundTripTest : public RawencodeTest {
protected:
	Bytes RoundTrip(const Bytes& input, size_t chunkSize)
	{
		Element& parse = runtime.Open("Rawparse");
		Element& encode = runtime.Open("Rawencode");
		// The parser's MIDI output feeds the encoder's input, so the output should be the parsed
		// bytes written out again.
		runtime.Connect(parse, "MIDI Output", encode, "Input");
		runtime.Start();
		// Each input byte makes at most one queued entry in the parser, so
		// letting the chain settle every 120 bytes keeps its queue of 128
		// entries from overflowing.
		size_t sinceIdle = 0;
		for (size_t at = 0; at < input.size(); at += chunkSize) {
			size_t end = std::min(input.size(), at + chunkSize);
			if (sinceIdle + (end - at) > 120) {
				EXPECT_TRUE(runtime.WaitIdle(30000, 10 * kDeadline));
				sinceIdle = 0;
			}
			ItemList list;
			list.Data(Bytes(input.begin() + long(at), input.begin() + long(end)));
			EXPECT_EQ(parse.Inject("Data Input", list), 0);
			sinceIdle += end - at;
		}
		EXPECT_TRUE(runtime.WaitIdle(kQuiet, 10 * kDeadline));
		Bytes output;
		Delivery delivery;
		// Chunks are joined in delivery order into one byte stream.
		while (encode.Pull("Output", &delivery, kQuiet)) {
			Chunks chunks;
			Collect(delivery, &chunks);
			for (const Bytes& chunk : chunks)
				output.insert(output.end(), chunk.begin(), chunk.end());
		}
		return output;
	}
};

// The stream with every channel message written out with its status
// byte: what the encoder gives back for a stream that uses running status.
Bytes WithoutRunningStatus(const Bytes& in)
{
	Bytes out;
	uint8 status = 0;
	size_t i = 0;
	while (i < in.size()) {
		if (in[i] == 0xF0) {
			size_t end = i;
			// The scan assumes every 0xF0 has a matching 0xF7 later in the input.
			while (in[end] != 0xF7)
				end++;
			out.insert(out.end(), in.begin() + long(i), in.begin() + long(end + 1));
			i = end + 1;
			continue;
		}
		if (in[i] & 0x80)
			status = in[i++];
		// Statuses 0xC0 to 0xDF take one data byte and all others two, so 90 3C 64 3E 50 becomes
		// 90 3C 64 90 3E 50.
		int data = (status & 0xE0) == 0xC0 ? 1 : 2;
		out.push_back(status);
		for (int k = 0; k < data; k++)
			out.push_back(in[i++]);
	}
	return out;
}

TEST_F(RoundTripTest, ExampleTuneComesBackWithEveryStatusByte)
{
	std::ifstream file(VANTREL_SOURCE_DIR "/examples/tune.raw", std::ios::binary);
	Bytes tune((std::istreambuf_iterator<char>(file)), {});
	ASSERT_GT(tune.size(), 50u);
	Bytes expected = WithoutRunningStatus(tune);
	// The expected stream is longer only if some status byte was left out of the tune.
	EXPECT_GT(expected.size(), tune.size()) << "the tune uses running status";
	EXPECT_EQ(RoundTrip(tune, 256), expected);
}

TEST_F(RoundTripTest, GeneratedStreamsComeBackByteForByte)
{
	// Channel messages with explicit status, real-time bytes and sysex
	// messages the encoder keeps whole (bodies up to 254 bytes), split into
	// chunks of different sizes so that messages straddle chunk borders.
	std::mt19937 random(7);
	auto pick = [&](int n) { return int(random() % uint32(n)); };
	for (size_t chunkSize : {1u, 3u, 100u, 256u}) {
		Bytes stream;
		for (int m = 0; m < 600; m++) {
			// About one message in 20 is a sysex message, one in 20 a real-time byte, and the rest
			// channel messages with their status written out.
			int kind = pick(20);
			if (kind == 0) {
				// Bodies of 0 to 254 bytes all fit in one chunk with their framing.
				Bytes body(size_t(pick(255)));
				for (uint8& b : body)
					b = uint8(pick(128));
				Bytes framed = Framed(body);
				stream.insert(stream.end(), framed.begin(), framed.end());
			} else if (kind == 1) {
				stream.push_back(uint8(0xF8 + pick(8)));
			} else {
				// Statuses range from 0x80 to 0xEF, so every channel message class can occur.
				uint8 status = uint8(0x80 + pick(0x70));
				stream.push_back(status);
				int data = (status & 0xE0) == 0xC0 ? 1 : 2;
				for (int k = 0; k < data; k++)
					stream.push_back(uint8(pick(128)));
			}
		}
		EXPECT_EQ(RoundTrip(stream, chunkSize), stream) << "chunks of " << chunkSize;
		// Shutting the runtime down between slice sizes makes each round trip start with fresh
		// elements.
		runtime.Shutdown();
	}
}

}  // namespace
