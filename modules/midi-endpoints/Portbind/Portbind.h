// The MIDI endpoint link's element, shared by the ports, the panel and
// the roster watcher.
#pragma once

#include <MidiEndpointIO.h>
#include <MidiQueue.h>
#include <PanelLink.h>

#include <MidiRoster.h>

#include <atomic>
#include <mutex>
#include <string>

class LinkPanel;
class RosterWatch;

// The element's own consumer: every message becomes one queued event.
class ZConsumer : public QueueConsumer {
public:
	ZConsumer(MidiQueue* queue, class ZMParam* element) : QueueConsumer(queue), element(element) {}
	class ZMParam* element;
};

class ZMParam {
public:
	ZMParam();
	~ZMParam();

	// Connect the element's consumer to a roster producer, or its producer
	// to a roster consumer; null disconnects. False when the kit refused
	// (the element is then left unconnected on that side).
	bool connectIn(BMidiProducer* producer);
	bool connectOut(BMidiConsumer* consumer);
	// What the user chose (null for "<NO CONN>"): connects, and remembers
	// the endpoint's name so that the connection comes back when an
	// endpoint of that name reappears.
	bool chooseSource(BMidiProducer* producer);
	bool chooseDest(BMidiConsumer* consumer);
	// By name, as a saved state restores it: the name is remembered even
	// when no such endpoint is there now. True when connected.
	bool restoreSource(const char* name);
	bool restoreDest(const char* name);
	// The name of the connected endpoint or, when it is away, the one the
	// element waits for; empty for none.
	std::string sourceName();
	std::string destName();

	// A roster change (from the watcher's thread).
	void rosterChanged(BMessage* message);
	// Stops and quits the roster watcher, if any.
	void stopWatch();

	// CloseElem: the watcher goes first (it reaches the panel and the
	// connections), the queue after the panel.
	void closing() { stopWatch(); }
	void after_close() { queue.Close(); }
	void shown();
	void save(BMessage* state);
	void restore(const BMessage* state);

	MidiQueue queue{this, "Portbind"};
	DropReport drops{this, "Portbind"};
	ZConsumer* consumer;
	BMidiLocalProducer* producer;
	const char* label;
	std::atomic<bool> closed{false};
	LinkPanel* panel = nullptr;
	PanelLink link;
	RosterWatch* watch = nullptr;

private:
	// Guards the endpoints and the names; the kit is called under it.
	std::recursive_mutex fConnectLock;
	// Each held with a reference of the element's own.
	BMidiProducer* fSource = nullptr;
	BMidiConsumer* fDest = nullptr;
	std::string fWantSource;
	std::string fWantDest;
};

// Panel side (LinkPanel.cpp).
void create_panel(ZMParam* element);
// Sets the label of the producers (or consumers) menu, under the panel's lock.
void set_menu_label(ZMParam* element, bool producers, const char* name);
// Rebuilds both menus from the roster.
void refresh_menus(ZMParam* element);
