// Outgate: publishes a MIDI producer in the roster under the name typed
// into its panel and sprays every event and system-exclusive message that
// reaches its "MIDI" port through it at once. An empty name publishes
// nothing and the items are not sent.

#include <MidiEndpointIO.h>
#include <NamePanel.h>
#include <PanelElement.h>
#include <Placement.h>
#include <ZModule.h>

#include <MidiRoster.h>

#include <atomic>
#include <string>

namespace {

const char* defaultlabel = "Panel";
ZMessage setupmsg("MIDI Stream Producer");
PanelCascade cascade = PanelCascade::StepDownLeft(BRect(380, 20, 580, 60));

}  // namespace

void* portIconData = nullptr;
size_t portIconDataSize = 0;

class MidiParams;

class FiltWindow : public NamePanel {
public:
	FiltWindow(BPoint origin, MidiParams* element) : NamePanel(origin, "Send to:"), fElement(element) {}

protected:
	void NameEntered(const char* name) override;

private:
	MidiParams* fElement;
};

class MidiParams {
public:
	void Publish(const char* name)
	{
		endpoint.Publish(name, portIconData, portIconDataSize,
			[](const char* n) { return new BMidiLocalProducer(n); });
	}
	std::string Published() { return endpoint.Name(); }

	PublishedEndpoint<BMidiLocalProducer> endpoint;
	DropReport drops{this, "Outgate"};
	const char* label = defaultlabel;
	std::atomic<bool> closed{false};
	FiltWindow* panel = nullptr;
};

void FiltWindow::NameEntered(const char* name)
{
	fElement->Publish(name);
}

ZPORT SendMIDIPacket(void* elem, ZItem*& items, int& count);

ZEXPORT BMessage* ZM_Init()
{
	load_port_icon(&portIconData, &portIconData, &portIconDataSize);
	add_port(&setupmsg, Z_FILT, "MIDI", SendMIDIPacket);
	add_help(&setupmsg, "Tonvantrel/Outgate");
	return &setupmsg;
}

ZEXPORT void* OpenElem()
{
	MidiParams* element = new MidiParams;
	element->panel = new FiltWindow(cascade.Next(), element);
	return element;
}

ZEXPORT void CloseElem(void* elem)
{
	MidiParams* element = static_cast<MidiParams*>(elem);
	if (!element)
		return;
	element->endpoint.Unpublish();
	close_element_panel(element);
}

ZEXPORT void TerminateElem(void* elem)
{
	MidiParams* element = static_cast<MidiParams*>(elem);
	if (!element)
		return;
	if (element->panel)
		element->panel->Close();
	delete element;
}

ZEXPORT void ShutDown()
{
	free(portIconData);
	portIconData = nullptr;
	portIconDataSize = 0;
}

ZEXPORT void LabelElem(void* elem, const char* label)
{
	label_element(static_cast<MidiParams*>(elem), label);
}

ZEXPORT int Panel(void* elem, BMessage* panelMessage)
{
	return present_element(static_cast<MidiParams*>(elem), panelMessage);
}

ZEXPORT void SaveState(void* elem, BMessage* state)
{
	save_endpoint_state(static_cast<MidiParams*>(elem), state);
}

ZEXPORT void SetState(void* elem, BMessage* state)
{
	restore_endpoint_state(static_cast<MidiParams*>(elem), state);
}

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
