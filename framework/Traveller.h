// The traveller queue: how a panel-driven generator turns requests (panel
// actions, control input, a completed load) into packets on its source
// port. A request carries no data: it only owes the port one more packet,
// built from the element's state when the port gets to it. Requests that
// pile up while the host is busy therefore yield one packet holding every
// change, then packets holding only the terminating event.
//
// The semaphore "traveller queue" counts the packets owed. Closing deletes
// it, which releases a waiting port; the port then gives back its array.
#pragma once

#include "Packet.h"
#include "ZItem.h"

#include <OS.h>

#include <atomic>

class Traveller {
public:
	Traveller();
	~Traveller();

	// Asks for one packet unless requests are suppressed; true when asked.
	// Modules without a suppress flag never set one, so theirs always ask.
	bool Request();

	// The suppress flag. A restored state sends nothing until the host
	// says the load is complete, and showing a panel never sends. The two
	// are kept apart so that a panel shown before the load completes does
	// not lift the load's hold.
	void HoldForLoad() { fLoading.store(true, std::memory_order_release); }
	void LoadDone() { fLoading.store(false, std::memory_order_release); }
	void BeginShow() { fShowing.fetch_add(1, std::memory_order_acq_rel); }
	void EndShow() { fShowing.fetch_sub(1, std::memory_order_acq_rel); }
	bool Suppressed() const
	{
		return fLoading.load(std::memory_order_acquire) || fShowing.load(std::memory_order_acquire) > 0;
	}

	// CloseElem: every later request is ignored and the port, waiting or
	// not, returns -1.
	void Close();
	bool IsClosed() const { return fClosed.load(std::memory_order_acquire); }

	// The source port. `build` appends the packet's events to the writer
	// it is given (the packet starts empty; the terminator is added after).
	// Returns 0 with item 0 'MTIM' (now) and item 1 'MIDI' (the packet),
	// or -1 once closed, with the array released and items null.
	template <class Build>
	int Serve(ZItem*& items, int& count, Build&& build)
	{
		if (!Await(items, count))
			return -1;
		PacketWriter writer(items[1].data);
		build(writer);
		writer.terminate();
		set_zvalue(items[0], now_ms());
		return 0;
	}

	// The semaphore, for tests of the element's life cycle.
	sem_id Semaphore() const { return fQueue.load(std::memory_order_acquire); }

private:
	Traveller(const Traveller&) = delete;
	Traveller& operator=(const Traveller&) = delete;

	// Allocates the array on the first call, waits for a request. False
	// (with the array released) once closed.
	bool Await(ZItem*& items, int& count);

	std::atomic<sem_id> fQueue;
	std::atomic<bool> fClosed{false};
	std::atomic<bool> fLoading{false};
	std::atomic<int32> fShowing{0};
};

// Packets of the generators: six items, 'MTIM' and a 'MIDI' packet of its
// own; the rest stay empty.
constexpr int kTravellerItems = 6;
