// Outgate: publishes a MIDI producer in the roster under the name typed
// into its panel and sprays every event and system-exclusive message that
// reaches its "MIDI" port through it at once. An empty name publishes
// nothing and the items are not sent.

#include <GateElement.h>
#include <Placement.h>
#include <ZModule.h>

#include <MidiRoster.h>

namespace {

ZMessage setupmsg("MIDI Stream Producer");
PanelCascade cascade = PanelCascade::StepDownLeft(BRect(380, 20, 580, 60));

}  // namespace

class MidiParams : public Gate<MidiParams, BMidiLocalProducer> {
public:
	MidiParams() : Gate("Panel") {}

	BMidiLocalProducer* make_endpoint(const char* name) { return new BMidiLocalProducer(name); }

	DropReport drops{this, "Outgate"};
};

ZPORT SendMIDIPacket(void* elem, ZItem*& items, int& count);

ZEXPORT BMessage* ZM_Init()
{
	MidiParams::LoadIcon();
	add_port(&setupmsg, Z_FILT, "MIDI", SendMIDIPacket);
	add_help(&setupmsg, "Tonvantrel/Outgate");
	return &setupmsg;
}

ZEXPORT void* OpenElem()
{
	MidiParams* element = new MidiParams;
	element->panel = new GatePanel<MidiParams>(cascade.Next(), element, "Send to:");
	return element;
}

VANTREL_PANEL_ELEMENT_EXPORTS(MidiParams)

ZPORT SendMIDIPacket(void* elem, ZItem*& items, int& count)
{
	MidiParams* element = static_cast<MidiParams*>(elem);
	if (!element || element->closed)
		return -1;
	BMidiLocalProducer* producer = element->endpoint.Acquire();
	if (!producer)
		return 0;
	report_refusals(element->drops, send_midi_items(producer, items, count));
	producer->Release();
	return 0;
}
