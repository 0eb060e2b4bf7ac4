// A full queue makes its producer wait instead of dropping: a hundred
// times a queue's bound sent by each kind of producer arrives whole and in
// order, and closing the element ends a wait at once.

#include <VantrelTest.h>
#include <vantrel/ItemStreams.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

using namespace vantrel;
using namespace vantrel::testing;

namespace {

using Bytes = std::vector<uint8>;

std::string TempPath(const std::string& name)
{
	return ::testing::TempDir() + name;
}

// A file reader's thread fills the parser's queue, the parser's thread the
// encoder's, and the encoder's thread writes to a command that does not
// read for a while: every queue on the way fills and every producer waits.
TEST(Backpressure, ChainFromAFileReaderThroughAPausedCommand)
{
	// System-exclusive messages, one queue entry each all along the chain:
	// a hundred times the queues' bound of 128, over 1 MB.
	Bytes file;
	uint32 seed = 3;
	for (int i = 0; i < 100 * 128; i++) {
		seed = seed * 1103515245 + 12345;
		file.push_back(0xF0);
		for (uint32 k = 0, n = 1 + (seed >> 16) % 160; k < n; k++)
			file.push_back(uint8((i + k) % 128));
		file.push_back(0xF7);
	}
	std::string path = TempPath("backpressure-chain.raw");
	std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), long(file.size()));

	Runtime runtime{TestOptions()};
	Element& read = runtime.Open("Readin", "read");
	Element& parse = runtime.Open("Rawparse", "parse");
	Element& encode = runtime.Open("Rawencode", "encode");
	Element& pipe = runtime.Open("Shellbridge", "pipe");
	runtime.Connect(read, "Read", parse, "Data Input");
	runtime.Connect(parse, "MIDI Output", encode, "Input");
	runtime.Connect(encode, "Output", pipe, "Input");
	BMessage command;
	command.AddString("command", "sleep 0.3; cat");
	command.AddString("running", "");
	pipe.SetState(&command);
	BMessage send;
	send.AddString("file", path.c_str());  // "Send when set" is on
	read.SetState(&send);
	runtime.Start();

	Bytes out;
	Delivery delivery;
	while (out.size() < file.size() && pipe.Pull("Output", &delivery, 4 * kDeadline)) {
		Bytes bytes = delivery[0].type == Z_DATA ? delivery[0].bytes() : Bytes();
		out.insert(out.end(), bytes.begin(), bytes.end());
	}
	EXPECT_EQ(out.size(), file.size());
	EXPECT_TRUE(out == file) << "the bytes differ";
	for (Element* element : {&parse, &encode, &pipe})
		EXPECT_EQ(element->Dropped(), 0) << element->Id();
}

// The item feeder fills the time sorter's store of 1,000 events a hundred
// times over with events due a moment later: all come out, in order.
TEST(Backpressure, ItemFeederIntoTheTimeSorter)
{
	const int kEvents = 100 * 1000;
	const uint32 due = uint32(system_time() / 1000) + 1000;
	std::string path = TempPath("backpressure-sorter.jsonl");
	{
		std::ofstream lines(path);
		for (int i = 0; i < kEvents; i += 32) {
			lines << "[{\"MTIM\": " << due << "}, {\"MIDI\": [";
			for (int k = i; k < i + 32; k++)
				lines << (k > i ? "," : "") << "[144," << (k >> 7) % 128 << "," << k % 128 << "]";
			lines << "]}]\n";
		}
	}
	Runtime runtime{TestOptions()};
	Element& sorter = runtime.Open("Chronorder", "sorter");
	std::mutex lock;
	std::vector<int> seen;
	sorter.Port("Sorted").observer = [&](const ZItem* items, int count) {
		std::lock_guard<std::mutex> guard(lock);
		for (int i = 0; i < count; i++)
			if (items[i].type == Z_MIDI)
				for (const MIDISeq& event : PacketEvents(items[i].data))
					seen.push_back(event.data1 * 128 + event.data2);
	};
	ItemFeeder feeder(runtime, "sorter.Through", path);
	runtime.Start();
	feeder.Start(system_time());
	ASSERT_TRUE(WaitFor([&] { return feeder.Finished(); }, 12 * kDeadline));
	ASSERT_TRUE(WaitFor([&] {
		std::lock_guard<std::mutex> guard(lock);
		return seen.size() >= size_t(kEvents);
	}));
	feeder.Stop();
	std::lock_guard<std::mutex> guard(lock);
	ASSERT_EQ(seen.size(), size_t(kEvents));
	for (int i = 0; i < kEvents; i++)
		ASSERT_EQ(seen[size_t(i)], i % (128 * 128)) << "event " << i;
	EXPECT_EQ(sorter.Dropped(), 0);
}

TEST(Backpressure, ClosingTheElementEndsAWaitingProducer)
{
	struct Case {
		const char* module;
		const char* input;
		std::function<void(Element&)> setUp;
		std::function<ItemList()> make;
	} cases[] = {
		// Events due in an hour fill the time sorter's store.
		{"Chronorder", "Through", [](Element&) {},
			[] {
				ItemList list;
				list.Time(int32(system_time() / 1000) + 3600000).Midi(std::vector<MIDISeq>(32, Ev(0x90, 60, 100)));
				return list;
			}},
		// A command that never reads fills the pipe to it.
		{"Shellbridge", "Input",
			[](Element& element) {
				BMessage state;
				state.AddString("command", "exec sleep 30");
				state.AddString("running", "");
				element.SetState(&state);
			},
			[] {
				ItemList list;
				list.Data(std::vector<uint8>(256, 'x'));
				return list;
			}},
	};
	for (const Case& c : cases) {
		Runtime runtime{TestOptions()};
		Element& element = runtime.Open(c.module);
		c.setUp(element);
		runtime.Start();
		std::atomic<bool> returned{false};
		std::thread producer([&] {
			for (int i = 0; i < 400; i++) {
				ItemList list = c.make();
				element.Inject(c.input, list);
			}
			returned = true;
		});
		EXPECT_FALSE(WaitFor([&] { return returned.load(); }, kQuiet)) << c.module << ": the producer waits";
		element.Close();
		EXPECT_TRUE(WaitFor([&] { return returned.load(); })) << c.module << ": closing ends the wait";
		producer.join();
		EXPECT_GT(element.Dropped(), 0) << c.module << ": what did not fit is counted";
	}
}

}  // namespace
