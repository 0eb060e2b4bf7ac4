// Test helpers for source ports that send one MIDI packet per request.
#pragma once

#include <VantrelTest.h>

#include <string>
#include <vector>

namespace vantrel::testing {

// The events of the next packet leaving the port (items 0 'MTIM', 1
// 'MIDI'); fails the test when none comes before the deadline.
inline std::vector<MIDISeq> NextPacket(Element& element, const std::string& port)
{
	Delivery delivery;
	if (!element.Pull(port, &delivery, kDeadline)) {
		ADD_FAILURE() << "no packet from " << element.Id() << "." << port;
		return {};
	}
	EXPECT_GE(delivery.size(), 2u);
	if (delivery.size() < 2)
		return {};
	EXPECT_EQ(delivery[0].type, uint32(Z_MTIM));
	EXPECT_EQ(delivery[1].type, uint32(Z_MIDI));
	EXPECT_EQ(delivery[1].size, kPacketBytes);
	return delivery[1].events();
}

// True when nothing leaves the port for a while.
inline bool Quiet(Element& element, const std::string& port, bigtime_t wait = kQuiet)
{
	return !element.Pull(port, nullptr, wait);
}

}  // namespace vantrel::testing
