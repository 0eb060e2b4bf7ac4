/*
 * Counts owed packets on a semaphore; the source port waits on it, and Close deletes it to end the
 * wait.
 */
#include "Traveller.h"

Traveller::Traveller() : fQueue(create_sem(0, "traveller queue")) {}

Traveller::~Traveller()
{
	Close();
}

bool Traveller::Request()
{
	if (Suppressed() || IsClosed())
		return false;
	return release_sem(fQueue.load(std::memory_order_acquire)) == B_OK;
}

void Traveller::Close()
{
	fClosed.store(true, std::memory_order_release);
	// Exchanged for -1 so that the semaphore is deleted once, and a later Request fails on the
	// invalid id.
	sem_id queue = fQueue.exchange(-1, std::memory_order_acq_rel);
	if (queue >= 0)
		delete_sem(queue);
}

bool Traveller::Await(ZItem*& items, int& count)
{
	if (!IsClosed()) {
		// First call: item 0 carries the time stamp, and item 1 owns a fresh packet.
		if (!items || count == 0) {
			items = new ZItem[kTravellerItems];
			count = kTravellerItems;
			items[0].type = Z_MTIM;
			items[1].type = Z_MIDI;
			items[1].data = new_packet();
			items[1].size = kPacketBytes;
		}
		sem_id queue = fQueue.load(std::memory_order_acquire);
		// A request that came in before the close is not served after it.
		if (queue >= 0 && acquire_sem(queue) == B_OK && !IsClosed())
			return true;
	}
	clearItems(items, count);
	return false;
}
