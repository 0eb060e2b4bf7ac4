// Untrusted input into a module's in-line port, through the host runtime
// as a diagram delivers it. One element (or a short chain) stays open
// across inputs, its source threads draining what it makes; the sanitizers
// catch what goes wrong. Built once per target with:
//   FUZZ_MODULE, FUZZ_PORT   the element fed and its in-line port
//   FUZZ_ITEMS               DATA (byte chunks), TEXT (text and lines) or
//                            MIDI (128-byte packets)
//   FUZZ_NEXT, FUZZ_FROM     optionally a second module fed from FUZZ_FROM

#include <vantrel/Runtime.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace vantrel;

namespace {

#define FUZZ_STR2(x) #x
#define FUZZ_STR(x) FUZZ_STR2(x)

Element* Setup()
{
	RuntimeOptions options;
	options.moduleDirectory = FUZZ_MODULE_DIR;
	static Runtime* runtime = new Runtime(options);
	Element& first = runtime->Open(FUZZ_STR(FUZZ_MODULE));
#ifdef FUZZ_NEXT
	Element& next = runtime->Open(FUZZ_STR(FUZZ_NEXT));
	runtime->Connect(first, FUZZ_FROM, next, FUZZ_NEXT_PORT);
#endif
	runtime->Start();
	return &first;
}

void Feed(Element& element, ItemList& list)
{
	element.Inject(FUZZ_PORT, list);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static Element* element = Setup();
	std::vector<uint8> bytes(data, data + size);
	const char* kind = FUZZ_STR(FUZZ_ITEMS);
	if (std::string(kind) == "DATA") {
		// Chunks of up to 64 bytes, so that messages span chunks.
		for (size_t at = 0; at < bytes.size(); at += 64) {
			ItemList list;
			list.Data(std::vector<uint8>(bytes.begin() + long(at),
				bytes.begin() + long(std::min(bytes.size(), at + 64))));
			Feed(*element, list);
		}
		ItemList end;
		end.EndOfData();
		Feed(*element, end);
	} else if (std::string(kind) == "TEXT") {
		// The first byte picks how the rest arrives: one text, lines, or
		// data chunks.
		std::string text(bytes.begin() + (size ? 1 : 0), bytes.end());
		ItemList list;
		switch (size ? data[0] % 3 : 0) {
			case 0: list.Text(text); break;
			case 1: list.Line(text); break;
			default: list.Data(std::vector<uint8>(text.begin(), text.end())); break;
		}
		Feed(*element, list);
	} else {
		for (size_t at = 0; at < bytes.size(); at += 128) {
			std::vector<MIDISeq> slots(32, MIDISeq{0, 0, 0, 0});
			for (size_t i = at; i < std::min(bytes.size(), at + 128); i++)
				reinterpret_cast<uint8*>(slots.data())[i - at] = bytes[i];
			ItemList list;
			list.Time(int32(at)).MidiSlots(slots);
			Feed(*element, list);
		}
	}
	return 0;
}
