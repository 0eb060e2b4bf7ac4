// A lock-free ring of timed MIDI messages between one writing thread and
// one reading thread. Each record is a header (time, length) followed by
// the message bytes, which may wrap around the end of the buffer. Neither
// side allocates, locks or blocks, so the real-time thread of the system
// MIDI bridge can be either side. Several writers share a ring only under
// a lock of their own. A writer that is allowed to wait (never the real-
// time side) can sleep until the reader consumes: the reader then posts a
// semaphore, which never blocks it.
#pragma once

#include <SupportDefs.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

#include <semaphore.h>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace midi_private {

class EventRing {
public:
	struct Header {
		bigtime_t time;
		uint32 length;
		uint32 flags;
	};

	// capacity is rounded up to a power of two.
	explicit EventRing(size_t capacity)
	{
		size_t size = 64;
		while (size < capacity)
			size <<= 1;
		fSize = size;
		fMask = size - 1;
		fBuffer.reset(new uint8[size]);
		sem_init(&fRoom, 0, 0);
	}
	~EventRing() { sem_destroy(&fRoom); }
	EventRing(const EventRing&) = delete;
	EventRing& operator=(const EventRing&) = delete;

	size_t Capacity() const { return fSize; }

	// Writer side: appends one record made of up to three pieces; false
	// (and nothing written) when it does not fit.
	bool Write(bigtime_t time, uint32 flags, const void* a, size_t na, const void* b = nullptr,
		size_t nb = 0, const void* c = nullptr, size_t nc = 0)
	{
		size_t length = na + nb + nc;
		uint64 head = fHead.load(std::memory_order_relaxed);
		uint64 tail = fTail.load(std::memory_order_acquire);
		if (sizeof(Header) + length > fSize - size_t(head - tail))
			return false;
		Header header{time, uint32(length), flags};
		Put(head, &header, sizeof header);
		head += sizeof header;
		Put(head, a, na);
		head += na;
		Put(head, b, nb);
		head += nb;
		Put(head, c, nc);
		head += nc;
		fHead.store(head, std::memory_order_release);
		return true;
	}

	// Writer side: whether a record of `length` message bytes fits now.
	bool Fits(size_t length) const
	{
		uint64 used = fHead.load(std::memory_order_relaxed) - fTail.load(std::memory_order_seq_cst);
		return sizeof(Header) + length <= fSize - size_t(used);
	}
	// Writer side: unless a record of `length` bytes fits, sleeps until the
	// reader consumes one or `timeout` microseconds pass (a wake-up may
	// also come early).
	void AwaitRoom(size_t length, int64 timeout)
	{
		fWaiting.store(true, std::memory_order_seq_cst);
		if (Fits(length)) {
			fWaiting.store(false, std::memory_order_relaxed);
			return;
		}
		timespec until;
		clock_gettime(CLOCK_REALTIME, &until);
		int64 ns = until.tv_nsec + timeout * 1000;
		until.tv_sec += time_t(ns / 1000000000);
		until.tv_nsec = long(ns % 1000000000);
		while (sem_timedwait(&fRoom, &until) != 0 && errno == EINTR) {
		}
		fWaiting.store(false, std::memory_order_relaxed);
	}
	// How far the reader has consumed, to tell progress.
	uint64 Consumed() const { return fTail.load(std::memory_order_acquire); }

	// Reader side: the header of the oldest record; false when empty.
	bool Peek(Header* header) const
	{
		uint64 tail = fTail.load(std::memory_order_relaxed);
		if (fHead.load(std::memory_order_acquire) == tail)
			return false;
		Get(tail, header, sizeof *header);
		return true;
	}
	// Copies count bytes of the oldest record's message from offset on.
	void Read(size_t offset, void* out, size_t count) const
	{
		Get(fTail.load(std::memory_order_relaxed) + sizeof(Header) + offset, out, count);
	}
	// Drops the oldest record.
	void Consume()
	{
		Header header;
		if (!Peek(&header))
			return;
		fTail.store(fTail.load(std::memory_order_relaxed) + sizeof(Header) + header.length,
			std::memory_order_seq_cst);
		if (fWaiting.load(std::memory_order_seq_cst))
			sem_post(&fRoom);
	}

private:
	void Put(uint64 at, const void* data, size_t count)
	{
		if (count == 0)
			return;
		size_t start = size_t(at & fMask);
		size_t first = count < fSize - start ? count : fSize - start;
		memcpy(fBuffer.get() + start, data, first);
		if (first < count)
			memcpy(fBuffer.get(), static_cast<const uint8*>(data) + first, count - first);
	}
	void Get(uint64 at, void* out, size_t count) const
	{
		if (count == 0)
			return;
		size_t start = size_t(at & fMask);
		size_t first = count < fSize - start ? count : fSize - start;
		memcpy(out, fBuffer.get() + start, first);
		if (first < count)
			memcpy(static_cast<uint8*>(out) + first, fBuffer.get(), count - first);
	}

	size_t fSize;
	size_t fMask;
	std::unique_ptr<uint8[]> fBuffer;
	alignas(64) std::atomic<uint64> fHead{0};
	alignas(64) std::atomic<uint64> fTail{0};
	std::atomic<bool> fWaiting{false};
	sem_t fRoom;
};

// JACK runs the process callbacks of the clients of one graph in an order
// that its server keeps, out of the thread sanitizer's sight. A client in
// this process marks the start and the end of each of its callbacks on one
// address, so that port buffers handed from one client to the next are
// seen as handed over, as they are.
void* system_cycle_mark();

inline void system_cycle_begin()
{
#if defined(__SANITIZE_THREAD__)
	__tsan_acquire(system_cycle_mark());
#endif
}

inline void system_cycle_end()
{
#if defined(__SANITIZE_THREAD__)
	__tsan_release(system_cycle_mark());
#endif
}

}  // namespace midi_private
