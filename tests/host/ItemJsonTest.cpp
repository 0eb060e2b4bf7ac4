// The typed JSON form of item lists: exact both ways, and clear about
// what it refuses.

#include <vantrel/ItemJson.h>
#include <vantrel/ItemStreams.h>
#include <vantrel/JsonText.h>
#include <vantrel/Runtime.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace vantrel;

namespace {

// Everything a reader of the items can see: the four words of value
// items, and type, size, extra and every payload byte of the others.
void ExpectSameLists(const Delivery& a, const Delivery& b)
{
	ASSERT_EQ(a.size(), b.size());
	for (size_t i = 0; i < a.size(); i++) {
		SCOPED_TRACE("item " + std::to_string(i));
		EXPECT_EQ(a[i].type, b[i].type);
		EXPECT_EQ(a[i].size, b[i].size);
		EXPECT_EQ(a[i].extra, b[i].extra);
		EXPECT_EQ(a[i].payload, b[i].payload);
		if (a[i].size == 0 && a[i].payload.empty()) {
			EXPECT_EQ(a[i].value(), b[i].value());
		}
	}
}

ItemList Odd()
{
	ItemList list;
	list.Time(-5).Value(Z_MTPO, 500000).Value(Z_MTRK, -1).Value(Z_SWCH, int32(0x80000001u));
	list.Value(Z_CTRL, int32(1 | 7 << 8 | 0xFFFEu << 16));
	list.Value(Z_CHRD, int32(0x891 | 3 << 16 | 9 << 24));
	list.Empty();
	list.Midi({{0x90, 60, 100, 0x81}, {0xB0, 7, 127, 0}});
	// A full packet (no terminator), and one with stale slots after its end.
	std::vector<MIDISeq> full(32, MIDISeq{0xE5, 1, 2, 3});
	list.Midi(full, false);
	std::vector<MIDISeq> stale(32, MIDISeq{0, 0, 0, 0});
	stale[0] = {0x80, 1, 0, 0};
	stale[2] = {0x90, 9, 9, 9};
	list.MidiSlots(stale);
	list.Sysex({0x41, 0x10, 0x42, 0xF7}).Sysex({});
	list.Meta(3, "Bass").Meta(1, std::string("\xff\x00", 2), 3);
	list.Line("one line\n").Text("two\nlines\n");
	// A monitor's line: 100 bytes allocated, short text.
	char* buffer = static_cast<char*>(calloc(1, 100));
	strcpy(buffer, "E 90 3c 64\n");
	list.Raw(Z_LINE, buffer, 100);
	char* binary = static_cast<char*>(calloc(1, 4));
	memcpy(binary, "\xc3\x28\x41", 3);  // not UTF-8
	list.Raw(Z_TEXT, binary, 4);
	std::vector<uint8> all(256);
	for (int i = 0; i < 256; i++)
		all[size_t(i)] = uint8(i);
	list.Data(all).Data({});
	DataBuf* zeroEnded = static_cast<DataBuf*>(calloc(1, sizeof(DataBuf)));
	zeroEnded->count = -1;
	memcpy(zeroEnded->data, "abc", 3);
	list.Raw(Z_DATA, zeroEnded, sizeof(DataBuf));
	list.EndOfData();
	DataBuf* end = static_cast<DataBuf*>(calloc(1, sizeof(DataBuf)));
	list.Raw(Z_EODS, end, sizeof(DataBuf));
	list.Value('ABCD', 77).Value(0x01020304, 5);
	list[0].extra = 9;
	return list;
}

}  // namespace

TEST(ItemJson, EveryItemTypeComesBackByteForByte)
{
	ItemList original = Odd();
	Json json = ItemsToJson(original.items(), original.count());
	ItemList back = ItemsFromJson(json, "test");
	ExpectSameLists(original.snapshot(), back.snapshot());
	// The dump line reads back as an item line, time included.
	std::string line = DumpLine("el.Port", 1.25, original.items(), original.count());
	ASSERT_EQ(line.back(), '\n');
	ItemLine parsed = ParseItemLine(line, "dump", 1);
	EXPECT_TRUE(parsed.timed);
	EXPECT_DOUBLE_EQ(parsed.at, 1.25);
	ExpectSameLists(original.snapshot(), parsed.items.snapshot());
}

TEST(ItemJson, TheFormIsReadable)
{
	// Each line is written back exactly as it is read.
	const char* lines[] = {
		R"([{"MTIM":1000},{"MIDI":[[144,60,100,0],[128,60,0,1]]}])",
		R"([{"MIDI":{"slots":[[128,1,0,0],[0,0,0,0],[144,9,9,9]]}}])",
		R"([{"CTRL":{"kind":1,"index":0,"value":5}},{"SWCH":5},{"MTRK":2},{"MTPO":500000}])",
		R"([{"CHRD":{"pitches":[0,4,7],"type":1,"root":0}},null,{"MSYX":"7e7f0901"}])",
		R"([{"MMTD":{"meta":3,"text":"Bass"}},{"LINE":"text\n"},{"TEXT":"a\nb\n"}])",
		R"([{"LINE":{"text":"short","size":100}},{"DATA":"00ff"},{"DATA":{"count":-1,"hex":"6162"}}])",
		R"([{"EODS":null},{"EODS":""},{"ITEM":{"type":"ABCD","value":7}},{"MTIM":1,"extra":3}])",
		// A stamp past 2^31 ms; bytes after a text's zero byte.
		R"([{"MTIM":4294967295},{"LINE":{"hex":"410042"}},{"TEXT":{"hex":"00000001"}}])",
		R"([])",
	};
	for (const char* text : lines) {
		Json json = Json::parse(text);
		ItemList list = ItemsFromJson(json, "test");
		EXPECT_EQ(ItemsToJson(list.items(), list.count()).dump(), json.dump()) << text;
	}
	// Shorthands that are read but written in the full form.
	ItemList list = ItemsFromJson(Json::parse(R"([{"MIDI":[[144,60,100]]},{"CTRL":{"kind":2,"value":-1}},)"
		R"({"MTIM":-1},{"DATA":{"count":2,"hex":"0102"}},{"LINE":{"hex":"410000"}}])"), "t");
	EXPECT_EQ(ItemsToJson(list.items(), list.count()).dump(),
		R"([{"MIDI":[[144,60,100,0]]},{"CTRL":{"kind":2,"index":0,"value":65535}},{"MTIM":4294967295},)"
		R"({"DATA":"0102"},{"LINE":{"text":"A","size":3}}])");
}

TEST(ItemJson, BadLinesNameTheFileLineAndField)
{
	struct Case {
		std::string line;
		const char* expected;
	} cases[] = {
		{R"([{"MIDI": [[144, 60, 300]]}])", "f.jsonl:7: items[0].MIDI[0][2]: a byte must be an integer from 0 to 255"},
		{R"([{"MIDI": [[0, 1, 2, 3]]}])", "items[0].MIDI[0]: status 0 ends the events"},
		{R"([{"MIDI": [[144,1,1],[144,1,1],[144,1,1],[144,1,1],[144,1,1],[144,1,1],[144,1,1],[144,1,1],
			[144,1,1],[144,1,1],[144,1,1],[144,1,1],[144,1,1],[144,1,1],[144,1,1],[144,1,1],[144,1,1],
			[144,1,1],[144,1,1],[144,1,1],[144,1,1],[144,1,1],[144,1,1],[144,1,1],[144,1,1],[144,1,1],
			[144,1,1],[144,1,1],[144,1,1],[144,1,1],[144,1,1],[144,1,1],[144,1,1]]}])", "at most 32 events"},
		{R"([{"MTIM": 1}, {"NOPE": 1}])", "items[1]: unknown item type \"NOPE\""},
		{R"([{"MTIM": 1, "MTPO": 2}])", "items[0]: one item type per object"},
		{R"([{"MTIM": 4294967296}])", "items[0].MTIM: the time in milliseconds must be an integer"},
		{R"([{"CTRL": {"kind": 1}}])", "items[0].CTRL: needs \"value\""},
		{R"([{"MSYX": "f0f"}])", "items[0].MSYX: must be a string of hex digits"},
		{R"([{"DATA": {"count": 300, "hex": ""}}])", "items[0].DATA.count"},
		{R"([{"DATA": {"count": 3, "hex": "00"}}])", "the count must be the number of bytes given (1)"},
		// Bytes a chunk would carry but not count are refused, not lost.
		{R"([{"EODS": {"count": 1, "hex": "0102"}}])", "items[0].EODS: the count must be the number of bytes"},
		{R"([{"DATA": {"count": -1, "hex": "41004200"}}])", "nothing may follow it"},
		{R"([{"ITEM": {"type": "DATA", "hex": "01000000aabb)" + std::string(508, '0') + R"("}}])",
			"items[0].ITEM.hex: bytes after the chunk's valid ones"},
		{R"([{"LINE": {"hex": "4142"}}])", "terminating zero byte"},
		{R"([{"LINE": "a\u0000b"}])", "cannot hold a zero byte"},
		{R"([{"ITEM": {"type": "MSYX", "value": 1234}}])", "only 0 (none) fits"},
		{R"({"at": -1, "items": []})", "f.jsonl:7: at: must be a number of seconds from the start, from 0 to 1000000"},
		// Times that once hung the run, overflowed or came at once.
		{R"({"at": 9.3e9, "items": [{"MTIM": 1}]})", "f.jsonl:7: at: must be a number of seconds"},
		{R"({"at": 1e10, "items": []})", "at: must be a number"},
		{R"({"at": 1e19, "items": []})", "at: must be a number"},
		{R"({"at": "1", "items": []})", "at: must be a number"},
		{R"([)" + [] {
			std::string items;
			for (int i = 0; i < 50; i++)
				items += std::string(i ? "," : "") + R"({"LINE":{"text":"","size":16777216}})";
			return items;
		}() + "]", "items[2].LINE: the payloads of one line may take 32 MiB in all"},
		{R"({"at": 1})", "items: missing"},
		{R"({"items": [], "when": 1})", "when: unknown key"},
		{R"([{"MTIM": 1e999}])", "f.jsonl"},
		{R"([{"MTIM": )", "f.jsonl:7:"},
		{"5", "a line is an item list"},
	};
	for (const Case& c : cases) {
		try {
			ParseItemLine(c.line, "f.jsonl", 7);
			ADD_FAILURE() << "accepted " << c.line;
		} catch (const UserError& error) {
			EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos)
				<< error.what() << "\n(expected " << c.expected << ")";
		}
	}
	// Blank and comment lines are no lists.
	EXPECT_FALSE(ParseItemLine("", "f", 1).present);
	EXPECT_FALSE(ParseItemLine("  # a note", "f", 1).present);
}

TEST(ItemJson, ALineOfManyItemsIsReadInOnePass)
{
	// 200,000 items in a 1 MB line: every item costs the same however long
	// the list is (reading once cost the square of the count: minutes).
	std::string line = "[{\"MTIM\": 1}";
	for (int i = 1; i < 200000; i++)
		line += ",null";
	line += "]";
	ItemLine parsed = ParseItemLine(line, "long", 1);
	ASSERT_EQ(parsed.items.count(), 200000);
	EXPECT_EQ(parsed.items[0].type, uint32(Z_MTIM));
}

TEST(JsonText, NumbersBeyondADoubleAndDeepNestingAreRefused)
{
	EXPECT_THROW(ParseJsonText(R"({"a": 1e999})", "d.json"), UserError);
	std::string deep(500000, '[');
	try {
		ParseJsonText(deep, "deep.json");
		ADD_FAILURE();
	} catch (const UserError& error) {
		EXPECT_NE(std::string(error.what()).find("deep.json:1:513: JSON nested more than 512"), std::string::npos)
			<< error.what();
	}
	// Brackets inside strings do not count.
	EXPECT_NO_THROW(ParseJsonText("[\"" + std::string(1000, '[') + "\"]", "s.json"));
}
