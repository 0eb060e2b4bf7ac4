// Diagram files and saved states from untrusted text: the loader refuses
// with a UserError or accepts, never faults; an accepted state converts to
// a message and back to the same JSON again (load, save, load).

#include <vantrel/Diagram.h>
#include <vantrel/JsonText.h>
#include <vantrel/State.h>

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace vantrel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	std::string text(reinterpret_cast<const char*>(data), size);
	try {
		Json json = ParseJsonText(text, "fuzz.json");
		DiagramPlan plan = ParseDiagram(json, "fuzz.json");
		for (const ElementPlan& element : plan.elements) {
			if (!element.hasState)
				continue;
			BMessage state;
			JsonToMessage(element.state, &state, "fuzz.json");
			Json saved = MessageToJson(state);
			BMessage reloaded;
			JsonToMessage(saved, &reloaded, "saved");
			if (MessageToJson(reloaded) != saved)
				abort();
		}
	} catch (const UserError&) {
	}
	return 0;
}
