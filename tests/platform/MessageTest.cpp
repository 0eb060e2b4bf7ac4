/*
 * Tests BMessage's typed fields, its result codes, flattening and unflattening, entry references,
 * and how Unflatten treats damaged, too-deep or short input. Most tests start from the message
 * Sample builds, turn it into bytes with Flatten, and read them back with Unflatten. FlatRef and
 * ShortStream build input by hand instead. No state is shared between tests; each builds its own
 * messages.
 */
#include <DataIO.h>
#include <Entry.h>
#include <Message.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <random>

#include <sys/stat.h>

namespace {

// Builds 14 named fields. "int32", "bool" and "string" hold two values each, so lookups at index 1
// have something to find.
BMessage Sample()
{
	BMessage message('SMPL');
	message.AddInt8("int8", -4);
	message.AddInt16("int16", -300);
	message.AddInt32("int32", 1 << 30);
	message.AddInt32("int32", -7);
	message.AddInt64("int64", -(int64(1) << 50));
	message.AddUInt32("uint32", 0xFFFFFFFFu);
	message.AddBool("bool", true);
	message.AddBool("bool", false);
	message.AddFloat("float", 1.5f);
	message.AddDouble("double", 0.1);
	message.AddString("string", "hello");
	message.AddString("string", "");
	message.AddRect("window", BRect(340, 20, 440, 160));
	message.AddPoint("point", BPoint(3, 4));
	message.AddPointer("pointer", &message);
	struct Record {
		uint32 kind;
		int32 value;
	} record{'FILT', 9};
	// Stores the struct as raw bytes under a type code of its own rather than a built-in one.
	message.AddData("record", 'NODE', &record, sizeof(record), true);
	BMessage inner('INNR');
	inner.AddString("deep", "yes");
	message.AddMessage("nested", &inner);
	return message;
}

}  // namespace

TEST(Message, TypedFieldsAndIndexes)
{
	BMessage message = Sample();
	int32 value;
	EXPECT_EQ(message.FindInt32("int32", &value), B_OK);
	EXPECT_EQ(value, 1 << 30);
	EXPECT_EQ(message.FindInt32("int32", 1, &value), B_OK);
	EXPECT_EQ(value, -7);
	bool flag = true;
	EXPECT_EQ(message.FindBool("bool", 1, &flag), B_OK);
	EXPECT_FALSE(flag);
	const char* text;
	EXPECT_EQ(message.FindString("string", 1, &text), B_OK);
	EXPECT_STREQ(text, "");
	EXPECT_EQ(message.FindRect("window"), BRect(340, 20, 440, 160));
	BMessage inner;
	ASSERT_EQ(message.FindMessage("nested", &inner), B_OK);
	EXPECT_EQ(inner.what, uint32('INNR'));
	EXPECT_STREQ(inner.FindString("deep"), "yes");

	type_code type;
	int32 count;
	EXPECT_EQ(message.GetInfo("int32", &type, &count), B_OK);
	EXPECT_EQ(type, uint32(B_INT32_TYPE));
	EXPECT_EQ(count, 2);
	// Counts the 14 names from Sample. Only "string" has B_STRING_TYPE, hence 1.
	EXPECT_EQ(message.CountNames(B_ANY_TYPE), 14);
	EXPECT_EQ(message.CountNames(B_STRING_TYPE), 1);
	const char* name;
	EXPECT_EQ(message.GetInfo(B_ANY_TYPE, 0, &name, &type, &count), B_OK);
	EXPECT_STREQ(name, "int8");  // fields keep the order they were added in
	// Valid indexes run from 0 to 13, so 14 is one past the last.
	EXPECT_EQ(message.GetInfo(B_ANY_TYPE, 14, &name, &type, &count), B_BAD_INDEX);
}

TEST(Message, ResultCodesForMissingNamesBadIndexesAndWrongTypes)
{
	BMessage message = Sample();
	int32 value = 99;
	struct Case {
		const char* what;
		status_t got;
		status_t expected;
	} cases[] = {
		{"missing name", message.FindInt32("absent", &value), B_NAME_NOT_FOUND},
		{"index past the end", message.FindInt32("int32", 2, &value), B_BAD_INDEX},
		{"negative index", message.FindInt32("int32", -1, &value), B_BAD_INDEX},
		{"wrong type", message.FindInt32("string", &value), B_BAD_TYPE},
		{"int8 read as int32", message.FindInt32("int8", &value), B_BAD_TYPE},
		{"add with another type", message.AddString("int32", "x"), B_BAD_TYPE},
		{"replace missing", message.ReplaceInt32("absent", 1), B_NAME_NOT_FOUND},
		{"replace bad index", message.ReplaceInt32("int32", 5, 1), B_BAD_INDEX},
		{"remove bad index", message.RemoveData("int32", 2), B_BAD_INDEX},
		{"remove missing", message.RemoveName("absent"), B_NAME_NOT_FOUND},
	};
	// Every call in the array already ran, in order, while the array was initialized. The failed
	// AddString leaves "int32" with its two values, which the later lines rely on.
	for (const Case& c : cases)
		EXPECT_EQ(c.got, c.expected) << c.what;
	EXPECT_EQ(value, 99) << "failed lookups leave the output alone";
	EXPECT_FALSE(message.HasInt32("int32", 2));
	EXPECT_TRUE(message.HasInt32("int32", 1));
	EXPECT_EQ(message.GetInt32("absent", 5), 5);

	// Traced: the values are {1<<30, -7}, then {1<<30, 8} after the replace. Removing index 0
	// leaves {8}, so 8 is now found at index 0.
	EXPECT_EQ(message.ReplaceInt32("int32", 1, 8), B_OK);
	EXPECT_EQ(message.FindInt32("int32", 1), 8);
	EXPECT_EQ(message.RemoveData("int32", 0), B_OK);
	EXPECT_EQ(message.FindInt32("int32", 0), 8);
	EXPECT_EQ(message.RemoveData("int32", 0), B_OK);
	EXPECT_FALSE(message.HasInt32("int32")) << "a field without values is gone";
}

TEST(Message, FlattenRoundTripKeepsEverything)
{
	BMessage message = Sample();
	std::vector<uint8> flat = message.Flatten();
	// The vector's length must match what FlattenedSize predicts.
	EXPECT_EQ(ssize_t(flat.size()), message.FlattenedSize());
	BMessage copy;
	ASSERT_EQ(copy.Unflatten(reinterpret_cast<const char*>(flat.data()), ssize_t(flat.size())), B_OK);
	EXPECT_TRUE(copy.HasSameData(message, false));
	EXPECT_EQ(copy.what, uint32('SMPL'));
	EXPECT_EQ(copy.FindDouble("double"), 0.1);
	EXPECT_EQ(copy.FindInt64("int64"), -(int64(1) << 50));
	// Flattening the copy must give byte-identical output.
	EXPECT_EQ(copy.Flatten(), flat);
}

TEST(Message, EntryRefsKeepTheirPath)
{
	entry_ref ref;
	ASSERT_EQ(get_ref_for_path("/tmp/some-file", &ref), B_OK);
	BMessage message;
	ASSERT_EQ(message.AddRef("refs", &ref), B_OK);
	std::vector<uint8> flat = message.Flatten();
	BMessage copy;
	ASSERT_EQ(copy.Unflatten(reinterpret_cast<const char*>(flat.data()), ssize_t(flat.size())), B_OK);
	entry_ref back;
	ASSERT_EQ(copy.FindRef("refs", &back), B_OK);
	EXPECT_EQ(back, ref);
	std::string path;
	ASSERT_EQ(platform_path_for_ref(back, &path), B_OK);
	// "/some-file" is 10 characters. Only the tail is compared, so the resolved prefix may differ
	// from "/tmp".
	EXPECT_EQ(path.substr(path.size() - 10), "/some-file");
}

TEST(Message, DamagedFlattenedInputIsRejected)
{
	std::vector<uint8> flat = Sample().Flatten();
	// Every truncation fails cleanly.
	for (size_t n = 0; n < flat.size(); n++) {
		// Each try starts from a message with contents, so a failed Unflatten can be seen to keep
		// them. n covers every strict prefix, including the empty one.
		BMessage message('KEEP');
		message.AddInt32("before", 1);
		EXPECT_NE(message.Unflatten(reinterpret_cast<const char*>(flat.data()), ssize_t(n)), B_OK)
			<< "length " << n;
		EXPECT_EQ(message.what, uint32('KEEP')) << "a failed read leaves the message unchanged";
		EXPECT_EQ(message.FindInt32("before"), 1);
	}
	// Random corruption never crashes; what it accepts is well-formed.
	std::mt19937 random(7);
	// The fixed seed 7 makes the 3000 rounds the same on every run.
	int rejected = 0;
	for (int round = 0; round < 3000; round++) {
		std::vector<uint8> bad = flat;
		int flips = 1 + int(random() % 4);
		for (int i = 0; i < flips; i++)
			bad[random() % bad.size()] ^= uint8(1 + random() % 255);
		BMessage message;
		status_t status = message.Unflatten(reinterpret_cast<const char*>(bad.data()), ssize_t(bad.size()));
		if (status != B_OK) {
			rejected++;
			continue;
		}
		// Anything accepted must flatten to bytes that Unflatten accepts again.
		BMessage again;
		std::vector<uint8> reflat = message.Flatten();
		EXPECT_EQ(again.Unflatten(reinterpret_cast<const char*>(reflat.data()), ssize_t(reflat.size())), B_OK);
	}
	// At least one corruption must be caught, or the loop proves nothing.
	EXPECT_GT(rejected, 0);
	// Not a message at all.
	const char garbage[] = "this is not a message at all";
	BMessage message;
	// sizeof counts the terminating zero, so all 29 bytes are passed.
	EXPECT_EQ(message.Unflatten(garbage, sizeof(garbage)), B_NOT_A_MESSAGE);
	EXPECT_EQ(message.Unflatten(nullptr, 10), B_BAD_VALUE);
}

TEST(Message, AddRefusesWhatUnflattenRefuses)
{
	struct Case {
		const char* what;
		type_code type;
		std::string bytes;
	} cases[] = {
		{"string without its zero byte", B_STRING_TYPE, "A"},
		{"empty string item", B_STRING_TYPE, ""},
		{"message bytes that are no message", B_MESSAGE_TYPE, std::string("\0\1\2\3", 4)},
		{"reference bytes that are no reference", B_REF_TYPE, std::string(1, '\0')},
		{"int32 of three bytes", B_INT32_TYPE, "abc"},
	};
	for (const Case& c : cases) {
		BMessage message;
		// Each malformed item must be refused with B_BAD_VALUE, and the message must stay empty.
		EXPECT_EQ(message.AddData("field", c.type, c.bytes.data(), ssize_t(c.bytes.size())), B_BAD_VALUE)
			<< c.what;
		EXPECT_TRUE(message.IsEmpty()) << c.what;
	}
	// A string with its zero byte, and a flattened message, are fine.
	BMessage message;
	// Length 2 includes the zero byte after "A".
	EXPECT_EQ(message.AddData("s", B_STRING_TYPE, "A", 2), B_OK);
	std::vector<uint8> flat = BMessage('INNR').Flatten();
	EXPECT_EQ(message.AddData("m", B_MESSAGE_TYPE, flat.data(), ssize_t(flat.size())), B_OK);

	// Nesting: as deep as Unflatten reads, and no deeper.
	BMessage chain('NEST');
	// chain starts as one message and gains a level on each of the B_MESSAGE_MAX_NESTING - 1
	// passes. With a limit of 3, chain would hold 3 levels, top 4, and tooDeep would need 5.
	for (int depth = 1; depth < B_MESSAGE_MAX_NESTING; depth++) {
		BMessage outer('NEST');
		ASSERT_EQ(outer.AddMessage("m", &chain), B_OK) << depth;
		chain = outer;
	}
	BMessage top;
	ASSERT_EQ(top.AddMessage("m", &chain), B_OK);
	std::vector<uint8> deep = top.Flatten();
	BMessage read;
	EXPECT_EQ(read.Unflatten(reinterpret_cast<const char*>(deep.data()), ssize_t(deep.size())), B_OK);
	BMessage tooDeep;
	EXPECT_EQ(tooDeep.AddMessage("m", &top), B_BAD_VALUE);
}

namespace {

// Lays out a reference as little-endian fields: 8-byte device, 8-byte directory, a 4-byte length
// followed by the dir bytes, then a 4-byte length followed by the name bytes, with no terminators.
// For example, dir "/a" becomes 02 00 00 00 '/' 'a'.
std::vector<uint8> FlatRef(uint64 device, uint64 directory, const std::string& dir, const std::string& name)
{
	std::vector<uint8> out;
	auto put = [&](uint64 v, int bytes) {
		for (int i = 0; i < bytes; i++)
			out.push_back(uint8(v >> (8 * i)));
	};
	put(device, 8);
	put(directory, 8);
	put(dir.size(), 4);
	out.insert(out.end(), dir.begin(), dir.end());
	put(name.size(), 4);
	out.insert(out.end(), name.begin(), name.end());
	return out;
}

// Returns an empty string if either the lookup or the path conversion fails.
std::string PathOf(const std::string& path)
{
	entry_ref ref;
	std::string out;
	if (get_ref_for_path(path.c_str(), &ref) != B_OK || platform_path_for_ref(ref, &out) != B_OK)
		return "";
	return out;
}

}  // namespace

TEST(Message, ACraftedReferenceCannotMoveARealDirectory)
{
	std::string base = ::testing::TempDir() + "vtlrefXXXXXX";
	// mkdtemp rewrites the XXXXXX suffix in place, which is why base's own buffer is passed.
	ASSERT_NE(mkdtemp(base.data()), nullptr);
	std::string folder = base + "/folder", other = base + "/other";
	ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
	ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
	char real[PATH_MAX];
	// Resolving both paths lets them compare equal to what platform_path_for_ref returns.
	ASSERT_NE(realpath(folder.c_str(), real), nullptr);
	folder = real;
	ASSERT_NE(realpath(other.c_str(), real), nullptr);
	other = real;
	ASSERT_EQ(PathOf(folder + "/out.txt"), folder + "/out.txt");
	struct stat st;
	// The folder's device and inode numbers are what the crafted references claim.
	ASSERT_EQ(stat(folder.c_str(), &st), 0);

	// The folder's identity with a path that is no directory here, and
	// with another directory's path.
	for (const std::string& claimed : {std::string("/nonexistent-vantrel/elsewhere"), other}) {
		std::vector<uint8> flat = FlatRef(uint64(st.st_dev), uint64(st.st_ino), claimed, "out.txt");
		BMessage message;
		ASSERT_EQ(message.AddData("refs", B_REF_TYPE, flat.data(), ssize_t(flat.size())), B_OK);
		entry_ref ref;
		status_t status = message.FindRef("refs", &ref);
		// The reference pairs the folder's numbers with another directory's path. It resolves to
		// that path. A path that does not exist yields B_ENTRY_NOT_FOUND instead.
		if (claimed == other) {
			ASSERT_EQ(status, B_OK);
			std::string path;
			ASSERT_EQ(platform_path_for_ref(ref, &path), B_OK);
			EXPECT_EQ(path, other + "/out.txt") << "the path decides, not the numbers";
		} else {
			EXPECT_EQ(status, B_ENTRY_NOT_FOUND);
		}
		// References into the folder still lead there.
		EXPECT_EQ(PathOf(folder + "/out.txt"), folder + "/out.txt") << claimed;
	}

	// A folder that was renamed is not followed under its old name.
	entry_ref old;
	ASSERT_EQ(get_ref_for_path((folder + "/a").c_str(), &old), B_OK);
	// old was made before the rename. It must not resolve, even though the folder's numbers are
	// unchanged.
	ASSERT_EQ(rename(folder.c_str(), (base + "/moved").c_str()), 0);
	std::string path;
	EXPECT_NE(platform_path_for_ref(old, &path), B_OK) << path;
	// base is quoted for the shell so that the path is passed as one argument.
	std::system(("rm -rf '" + base + "'").c_str());
}

namespace {

// A stream that claims a big message in its header and then ends.
class ShortStream : public BDataIO {
public:
	// Hands out the 12 header bytes across as many calls as asked, then returns 0 on every later
	// call. It also records the largest size ever requested.
	ssize_t Read(void* buffer, size_t size) override
	{
		largest = std::max(largest, size);
		uint8 header[12] = {'G', 'S', 'M', 'V', 1, 0, 0, 0, 0, 0, 0, 4};  // 64 MiB
		// The inner min keeps the subtraction from underflowing once position reaches 12, so n
		// becomes 0.
		size_t n = std::min(size, sizeof(header) - std::min(sizeof(header), position));
		memcpy(buffer, header + position, n);
		position += n;
		return ssize_t(n);
	}
	size_t largest = 0;
	size_t position = 0;
};

}  // namespace

TEST(Message, UnflattenFromAStreamReadsBeforeItAllocates)
{
	ShortStream stream;
	BMessage message;
	EXPECT_EQ(message.Unflatten(&stream), B_BAD_DATA);
	// Reading must go in chunks of at most 64 KiB. Allocating the header's claimed size up front
	// would show up here as one huge request.
	EXPECT_LE(stream.largest, size_t(64 * 1024)) << "the whole claimed size was asked for at once";
}
