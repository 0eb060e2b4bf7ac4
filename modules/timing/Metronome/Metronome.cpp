// Metronome: a MIDI tick source that can follow a live player. "Ticks"
// emits one click per beat (a percussion note-on and its release), with
// 'MTPO' tempo announcements on request; the host's thread for "Ticks"
// sleeps inside the port between beats, waiting on the element's
// semaphore until the absolute time of the next beat. "Sync" takes the
// player's MIDI: note-ons start a stopped metronome and, in the entraining
// modes, pull its phase and rate towards the player.

#include "MetronomePanel.h"

#include <Packet.h>
#include <PanelElement.h>
#include <Placement.h>
#include <WakeOnTime.h>
#include <ZModule.h>

#include <ZMPanel.h>

namespace {

const char* defaultlabel = "Filter";
ZMessage sortsetupmsg("Metronome: clicks every beat and can follow a player");

PanelCascade cascade = PanelCascade::StepDownLeft(BRect(400, 20, 580, 315));

constexpr MIDISeq kClick = {0x99, 0x21, 0x50, 0x00};  // note-on, channel 10, key 33, velocity 80
constexpr MIDISeq kRelease = {0x99, 0x21, 0x00, 0x00};
constexpr int kOutputItems = 6;

ZMParam* element_of(void* elem)
{
	return static_cast<ZMParam*>(elem);
}

// Takes the click packet out of the output (item 2 when item 1 carries a
// tempo, else item 1), or a fresh one if a filter downstream took it; the
// two slots are left empty.
uint8* take_packet(ZItem* items)
{
	int at = items[1].type == Z_MTPO ? 2 : 1;
	ZItem& slot = items[at];
	uint8* packet = nullptr;
	if (slot.type == Z_MIDI && slot.data && slot.size == kPacketBytes) {
		packet = static_cast<uint8*>(slot.data);
		slot = zero_item;
	}
	clear_item(items[1]);
	clear_item(items[2]);
	return packet ? packet : new_packet();
}

void set_packet(ZItem& item, uint8* packet)
{
	item.type = Z_MIDI;
	item.data = packet;
	item.size = kPacketBytes;
}

int finish(ZItem* items, int count)
{
	clear_items(items, count);
	return -1;
}

}  // namespace

void ZMParam::save(BMessage* state)
{
	state->AddBool("running", running);
	state->AddInt32("interval", setInterval);
	state->AddInt32("mode", mode);
	state->AddInt32("capture", capture);
	state->AddInt32("synctick", tickSensitivity);
	state->AddInt32("syncrate", rateSensitivity);
	state->AddBool("send_tempo", sendTempo);
}

// Values out of range are left out or brought into the controls' ranges,
// so that a hand-edited diagram cannot make the tick loop spin.
void ZMParam::restore(const BMessage* state)
{
	int32 value;
	if (state->FindInt32("interval", &value) == B_OK && valid_interval(value)) {
		setInterval = value;
		currentInterval = value;
	}
	if (state->FindInt32("mode", &value) == B_OK && value >= 0 && value < kModeCount)
		mode = value;
	if (state->FindInt32("capture", &value) == B_OK)
		capture = std::clamp(value, int32(0), int32(50));
	if (state->FindInt32("synctick", &value) == B_OK)
		tickSensitivity = std::clamp(value, int32(0), int32(100));
	if (state->FindInt32("syncrate", &value) == B_OK)
		rateSensitivity = std::clamp(value, int32(0), int32(100));
	bool flag;
	if (state->FindBool("send_tempo", &flag) == B_OK)
		sendTempo = flag;
	if (state->FindBool("running", &flag) == B_OK && flag)
		start();
}

ZPORT ProcessTick(void* elem, ZItem*& items, int& count);
ZPORT ProcessSync(void* elem, ZItem*& items, int& count);

ZEXPORT BMessage* ZM_Init()
{
	add_port(&sortsetupmsg, Z_DSRC, "Ticks", ProcessTick);
	add_port(&sortsetupmsg, Z_FLT1, "Sync", ProcessSync);
	add_help(&sortsetupmsg, "Tonvantrel/Metronome");
	return &sortsetupmsg;
}

ZEXPORT void* OpenElem()
{
	ZMParam* element = new ZMParam(defaultlabel);
	create_panel(element, cascade.Next());
	return element;
}

VANTREL_PANEL_ELEMENT_EXPORTS(ZMParam)

ZPORT ProcessTick(void* elem, ZItem*& items, int& count)
{
	ZMParam* element = element_of(elem);
	if (element->closed)
		return finish(items, count);
	wake_on_time();
	if (!items || count < 3) {
		if (items)
			clearItems(items, count);
		items = new ZItem[kOutputItems];
		count = kOutputItems;
		items[0].type = Z_MTIM;
		set_packet(items[1], new_packet());
	}

	status_t r = B_OK;
	if (!element->running)
		r = acquire_sem(element->wake);
	while (r == B_OK) {
		uint32 epoch = element->restarts;
		status_t waited = B_OK;
		bigtime_t tick = element->tickTime;
		if (tick == 0) {
			tick = system_time();  // the first click is immediate
		} else {
			bigtime_t previous = tick;
			element->previousTick = previous;
			// Every wake-up recomputes the beat, so interval and phase
			// changes apply to the beat being waited for.
			while (true) {
				tick = previous + element->currentInterval + element->phaseAdjustment;
				element->tickTime = tick;
				waited = acquire_sem_etc(element->wake, 1, B_ABSOLUTE_TIMEOUT, tick);
				if (waited == B_BAD_SEM_ID || element->closed)
					break;
				if (element->restarts != epoch) {
					// Started or stopped meanwhile: the old schedule is gone.
					tick = system_time();
					break;
				}
				if (system_time() >= tick)
					break;
			}
		}
		element->tickTime = tick;
		if (waited == B_BAD_SEM_ID || element->closed)
			return finish(items, count);
		bigtime_t next = tick + element->currentInterval + element->phaseAdjustment;
		element->nextTick = next;
		// The click's time is read before the running flag: a stop that
		// this check misses came after the click.
		int32 stamp = now_ms();
		if (!element->running) {
			r = acquire_sem(element->wake);
			continue;
		}

		uint8* packet = take_packet(items);
		PacketWriter writer(packet);
		writer.put(kClick);
		writer.put(kRelease);
		writer.terminate();
		items[0].type = Z_MTIM;
		set_zvalue(items[0], stamp);
		if (element->sendTempo) {
			bigtime_t predicted = element->predictedTick + element->phaseAdjustment + element->announcedInterval;
			element->predictedTick = predicted;
			if (std::llabs(predicted - next) > element->tempoTolerance) {
				int32 interval = element->currentInterval;
				items[1].type = Z_MTPO;
				set_zvalue(items[1], interval);
				element->announcedInterval = interval;
				element->predictedTick = next;
				set_packet(items[2], packet);
				return 0;
			}
		}
		set_packet(items[1], packet);
		return 0;
	}
	return finish(items, count);
}

ZPORT ProcessSync(void* elem, ZItem*& items, int& count)
{
	ZMParam* element = element_of(elem);
	if (element->closed)
		return -1;
	bool note = false;
	bool stamped = false;
	uint32 stamp = 0;
	for (int i = 0; i < count; i++) {
		const ZItem& item = items[i];
		if (item.type == Z_MIDI && !note && item.data) {
			int slots = item.size > 0 ? std::min(int(item.size) / 4, kPacketSlots) : kPacketSlots;
			for (const MIDISeq& event : PacketEvents(item.data, slots)) {
				// The first note-on with a velocity is the sync note.
				if ((event.status & 0x70) == 0x10 && event.data2 != 0) {
					note = true;
					break;
				}
			}
		} else if (item.type == Z_MTPO) {
			element->syncTempo(zvalue(item));
		} else if (item.type == Z_MTIM && !stamped) {
			stamped = true;
			stamp = uint32(zvalue(item));
		}
	}
	if (note) {
		bigtime_t now = system_time();
		element->syncNote(stamped ? stamp_time(stamp, now) : now);
	}
	return 0;
}
