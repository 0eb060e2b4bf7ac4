// Flattened messages from untrusted bytes: Unflatten must refuse or accept
// without a fault, and what it accepts must flatten back to bytes that
// unflatten to the same message.

#include <Message.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	BMessage message;
	if (message.Unflatten(reinterpret_cast<const char*>(data), ssize_t(size)) != B_OK)
		return 0;
	std::vector<uint8> once = message.Flatten();
	BMessage again;
	if (again.Unflatten(reinterpret_cast<const char*>(once.data()), ssize_t(once.size())) != B_OK)
		abort();
	if (again.Flatten() != once)
		abort();
	return 0;
}
