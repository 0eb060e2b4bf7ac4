// Bursts of ten times a bounded queue's capacity, sent while nothing drains
// the queue: what is delivered and what the element reports dropped add up
// to what was sent, and the stream goes on afterwards.

#include <MidiProbe.h>

#include <functional>
#include <string>

using namespace vantrel;
using namespace vantrel::testing;

namespace {

struct BurstCase {
	const char* module;
	const char* input;
	const char* output;
	int capacity;
	// The i-th list of the burst and how many units (queue entries) it makes.
	std::function<ItemList(int)> make;
	int unitsPerList;
	// Units in one delivery leaving the output.
	std::function<int(const Delivery&)> units;
};

int CountItems(const Delivery& delivery, uint32 type)
{
	int n = 0;
	for (const auto& item : delivery)
		n += item.type == type;
	return n;
}

int CountEvents(const Delivery& delivery)
{
	int n = 0;
	for (const auto& item : delivery)
		if (item.type == Z_MIDI)
			n += int(item.events().size());
	return n;
}

const BurstCase kCases[] = {
	{"Rawparse", "Data Input", "MIDI Output", 128,
		[](int i) {
			ItemList list;
			list.Data({0x90, uint8(i & 127), 100});
			return list;
		},
		1, [](const Delivery& d) { return CountItems(d, Z_MIDI); }},
	{"Chronorder", "Through", "Sorted", 1000,
		[](int i) {
			ItemList list;
			list.Time(0).Midi({Ev(0x90, i & 127, 100)});
			return list;
		},
		1, CountEvents},
	{"Rawencode", "Input", "Output", 128,
		[](int i) {
			ItemList list;
			list.Time(0).Midi({Ev(0x90, i & 127, 100)});
			return list;
		},
		1, [](const Delivery& d) { return CountItems(d, Z_DATA); }},
	{"Eventlog", "Input", "Output", 128,
		[](int i) {
			ItemList list;
			list.Midi({Ev(0x90, i & 127, 100)});
			return list;
		},
		1, [](const Delivery& d) { return CountItems(d, Z_LINE); }},
	{"Hexwatch", "Input", "Output", 128,
		[](int i) {
			ItemList list;
			list.Sysex({0x43, uint8(i & 127), 0x01});
			return list;
		},
		1, [](const Delivery& d) { return CountItems(d, Z_TEXT); }},
};

class Burst : public ::testing::TestWithParam<BurstCase> {};

TEST_P(Burst, DeliveredAndDroppedAddUpAndTheStreamResumes)
{
	const BurstCase& c = GetParam();
	Runtime runtime(TestOptions());
	Element& element = runtime.Open(c.module);
	const int lists = 10 * c.capacity;
	for (int i = 0; i < lists; i++) {
		ItemList list = c.make(i);
		ASSERT_EQ(element.Call(c.input, list), 0) << c.module << " list " << i;
	}
	const int sent = lists * c.unitsPerList;
	int delivered = 0;
	Delivery out;
	// Pulling starts the output; everything queued is there at once.
	while (element.Pull(c.output, &out, delivered < c.capacity ? kDeadline : kQuiet))
		delivered += c.units(out);
	EXPECT_EQ(delivered, c.capacity) << c.module;
	EXPECT_EQ(delivered + element.Dropped(), sent) << c.module;

	ItemList after = c.make(0);
	ASSERT_EQ(element.Call(c.input, after), 0);
	ASSERT_TRUE(element.Pull(c.output, &out, kDeadline)) << c.module << ": nothing after the burst";
	EXPECT_EQ(c.units(out), c.unitsPerList);
	EXPECT_EQ(element.Dropped(), sent - c.capacity) << c.module;
}

INSTANTIATE_TEST_SUITE_P(Queues, Burst, ::testing::ValuesIn(kCases),
	[](const ::testing::TestParamInfo<BurstCase>& info) { return std::string(info.param.module); });

// The MIDI input endpoint fills a packet of 32 events between two pulls of
// its port. A producer sends ten times that, stamped for one moment so that
// the consumer's thread handles them back to back: however the port's
// thread keeps up, what comes out and what is counted dropped add up.
TEST(EndpointBurst, DeliveredAndDroppedAddUpAndTheStreamResumes)
{
	Runtime runtime(TestOptions());
	Element& element = runtime.Open("Ingate");
	BMessage state;
	state.AddString("name", "burst in");
	element.SetState(&state);
	BMidiConsumer* in = find_consumer("burst in");
	ASSERT_NE(in, nullptr);
	BMidiLocalProducer* keys = new BMidiLocalProducer("burst keys");
	ASSERT_EQ(keys->Connect(in), B_OK);
	in->Release();

	// One event that comes out shows the port running.
	Delivery out;
	ASSERT_TRUE(WaitFor([&] {
		keys->SprayControlChange(0, 7, 0);
		return element.Pull("MIDI", &out, 2000) && CountEvents(out) > 0;
	}));
	while (element.Pull("MIDI", &out, kQuiet))
		;
	const int64 before = element.Dropped();

	constexpr int kSent = 10 * 32;
	const bigtime_t at = system_time() + 20000;
	for (int i = 0; i < kSent; i++)
		keys->SprayControlChange(0, 7, uint8(i & 127), at);
	int delivered = 0;
	EXPECT_TRUE(WaitFor([&] {
		while (element.Pull("MIDI", &out, 1000))
			delivered += CountEvents(out);
		return delivered + element.Dropped() - before == kSent;
	})) << delivered << " delivered, " << element.Dropped() - before << " dropped of " << kSent;
	::testing::Test::RecordProperty("dropped", int(element.Dropped() - before));

	const int64 dropped = element.Dropped();
	keys->SprayControlChange(0, 7, 1);
	EXPECT_TRUE(WaitFor([&] { return element.Pull("MIDI", &out, 1000) && CountEvents(out) == 1; }))
		<< "nothing after the burst";
	EXPECT_EQ(element.Dropped(), dropped);
	runtime.Shutdown();
	keys->Release();
}

}  // namespace
