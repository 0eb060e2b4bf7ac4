// Ingate: publishes a MIDI consumer in the roster under the name typed
// into its panel. Whatever any producer connected to it sends comes out
// of the "MIDI" source port as packets or system-exclusive messages with
// a time item, through the same queue as the endpoint link's input. An
// empty name publishes nothing.

#include <GateElement.h>
#include <MidiQueue.h>
#include <Placement.h>
#include <ZModule.h>

#include <MidiRoster.h>

namespace {

ZMessage setupmsg("Accept External MIDI");
PanelCascade cascade = PanelCascade::StepDownLeft(BRect(380, 20, 580, 60));

}  // namespace

class MidiParams;

class ZMidi : public QueueConsumer {
public:
	ZMidi(MidiQueue* queue, MidiParams* element, const char* name) : QueueConsumer(queue, name), element(element) {}
	MidiParams* element;
};

// Events already queued stay when the name changes.
class MidiParams : public Gate<MidiParams, ZMidi> {
public:
	MidiParams() : Gate("Panel") {}
	// The consumer feeding the queue goes first.
	~MidiParams() { endpoint.Unpublish(); }

	ZMidi* make_endpoint(const char* name) { return new ZMidi(&queue, this, name); }

	// The queue closes first: a consumer thread waiting for room in it
	// returns, so that the consumer can stop.
	void closing()
	{
		queue.Close();
		Gate::closing();
	}

	MidiQueue queue{this, "Ingate"};
};

ZPORT GetMIDIPacket(void* elem, ZItem*& items, int& count);

ZEXPORT BMessage* ZM_Init()
{
	MidiParams::LoadIcon();
	add_port(&setupmsg, Z_DSRC, "MIDI", GetMIDIPacket);
	add_help(&setupmsg, "Tonvantrel/Ingate");
	return &setupmsg;
}

ZEXPORT void* OpenElem()
{
	MidiParams* element = new MidiParams;
	element->panel = new GatePanel<MidiParams>(cascade.Next(), element, "Rcv from:");
	return element;
}

VANTREL_PANEL_ELEMENT_EXPORTS(MidiParams)

ZPORT GetMIDIPacket(void* elem, ZItem*& items, int& count)
{
	MidiParams* element = static_cast<MidiParams*>(elem);
	if (!element)
		return -1;
	return element->queue.Pull(items, count);
}
