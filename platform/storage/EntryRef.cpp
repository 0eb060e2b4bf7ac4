/*
 * Keeps entry references as a device, a directory inode and a heap copy of the leaf name, and maps
 * each directory identity back to a path through one process-wide table guarded by one mutex.
 * get_ref_for_path and platform_unflatten_entry_ref fill the table, but only with paths that stat
 * confirms; platform_path_for_ref reads it and drops entries whose directory no longer matches.
 * Flattening writes the remembered directory path beside the numbers, little-endian and
 * length-prefixed, so unflattening can re-derive the identity from the path. ParseFlatRef checks
 * the whole layout for both the validity check and unflattening.
 */
#include <Entry.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Guards every read and write of the map that Directories() returns.
std::mutex sDirectoryLock;
std::map<std::pair<dev_t, ino_t>, std::string>& Directories()
{
	// Allocated once and never deleted, so the table is never destroyed, even at exit.
	static auto* directories = new std::map<std::pair<dev_t, ino_t>, std::string>;
	return *directories;
}

void PutU32(std::vector<uint8>& out, uint32 v)
{
	// Lowest byte first: 0x01020304 is written as 04 03 02 01.
	for (int i = 0; i < 4; i++)
		out.push_back(uint8(v >> (8 * i)));
}

void PutU64(std::vector<uint8>& out, uint64 v)
{
	// Same little-endian order as PutU32, over eight bytes.
	for (int i = 0; i < 8; i++)
		out.push_back(uint8(v >> (8 * i)));
}

}  // namespace

// Both identity fields are -1 and name is null, so the reference names nothing.
entry_ref::entry_ref() : device(-1), directory(-1), name(nullptr) {}

entry_ref::entry_ref(dev_t dev, ino_t dir, const char* leaf)
	: device(dev), directory(dir), name(nullptr)
{
	// name is still null here, so set_name's free does nothing; a null leaf leaves the name null.
	set_name(leaf);
}

entry_ref::entry_ref(const entry_ref& other)
	: device(other.device), directory(other.directory), name(nullptr)
{
	set_name(other.name);
}

// The name was allocated by strdup in set_name, so it is released with free.
entry_ref::~entry_ref() { free(name); }

status_t entry_ref::set_name(const char* leaf)
{
	// Drops any earlier copy first. A null leaf gives a null name. The result is B_OK on every
	// path.
	free(name);
	name = leaf ? strdup(leaf) : nullptr;
	return B_OK;
}

bool entry_ref::operator==(const entry_ref& other) const
{
	// Names compare by content. Two null names are equal through the pointer test; one null and
	// one set are not.
	return device == other.device && directory == other.directory
		&& (name == other.name || (name && other.name && strcmp(name, other.name) == 0));
}

bool entry_ref::operator!=(const entry_ref& other) const { return !(*this == other); }

entry_ref& entry_ref::operator=(const entry_ref& other)
{
	// set_name frees name before it copies, so assigning a reference to itself would copy from
	// freed memory.
	if (this != &other) {
		device = other.device;
		directory = other.directory;
		set_name(other.name);
	}
	return *this;
}

namespace {

// True when path is a directory with exactly this identity now.
bool IsDirectory(const std::string& path, dev_t device, ino_t directory)
{
	struct stat st;
	// Checks the live file system on each call, so a directory that was renamed or replaced stops
	// matching.
	return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)
		&& st.st_dev == device && st.st_ino == directory;
}

}  // namespace

void platform_remember_directory(dev_t device, ino_t directory, const std::string& path)
{
	// Only what the file system confirms: a wrong entry would send every
	// reference into that directory somewhere else.
	if (!IsDirectory(path, device, directory))
		return;
	// The lock is taken only after the stat, so no file system call runs while it is held.
	std::lock_guard<std::mutex> guard(sDirectoryLock);
	// Replaces any earlier path for the same identity, for example when the directory was later
	// reached by another route.
	Directories()[{device, directory}] = path;
}

status_t get_ref_for_path(const char* path, entry_ref* ref, bool traverse)
{
	// A null or empty path, or a null ref, gives B_BAD_VALUE.
	if (!path || !*path || !ref)
		return B_BAD_VALUE;
	std::string full(path);
	if (traverse) {
		char resolved[PATH_MAX];
		// If realpath fails, for example because the leaf does not exist, the path is used as
		// given, so a missing leaf can still be referenced.
		if (realpath(path, resolved))
			full = resolved;
	}
	// A relative path is made absolute against the working directory: "a/b" in /home becomes
	// /home/a/b.
	if (full[0] != '/') {
		char cwd[PATH_MAX];
		if (!getcwd(cwd, sizeof(cwd)))
			return B_ERROR;
		full = std::string(cwd) + "/" + full;
	}
	// Trailing slashes go, but a lone "/" stays: "/tmp/x/" becomes "/tmp/x".
	while (full.size() > 1 && full.back() == '/')
		full.pop_back();
	size_t slash = full.rfind('/');
	// The split is at the last slash: "/tmp/x" gives "/tmp" and "x", "/x" gives "/" and "x", and
	// "/" gives "/" and an empty leaf.
	std::string dir = slash == 0 ? "/" : full.substr(0, slash);
	std::string leaf = full.substr(slash + 1);
	// Only the root path leaves the leaf empty; it becomes "." inside "/".
	if (leaf.empty())
		leaf.push_back('.');
	char resolvedDir[PATH_MAX];
	// The directory must exist. Resolving it makes the remembered path canonical.
	if (!realpath(dir.c_str(), resolvedDir))
		return B_ENTRY_NOT_FOUND;
	struct stat st;
	if (stat(resolvedDir, &st) != 0)
		return B_ENTRY_NOT_FOUND;
	if (!S_ISDIR(st.st_mode))
		return B_NOT_A_DIRECTORY;
	// Remembered so that platform_path_for_ref can later rebuild the path from these numbers.
	platform_remember_directory(st.st_dev, st.st_ino, resolvedDir);
	ref->device = st.st_dev;
	ref->directory = st.st_ino;
	ref->set_name(leaf.c_str());
	return B_OK;
}

status_t platform_path_for_ref(const entry_ref& ref, std::string* path)
{
	// Without a name there is no leaf to append, so no path can be formed.
	if (!path || !ref.name)
		return B_BAD_VALUE;
	std::lock_guard<std::mutex> guard(sDirectoryLock);
	auto it = Directories().find({ref.device, ref.directory});
	if (it == Directories().end())
		return B_ENTRY_NOT_FOUND;
	// A directory that was removed or renamed (its identity may be reused
	// by another) is forgotten rather than followed.
	if (!IsDirectory(it->second, ref.device, ref.directory)) {
		// Erased while still under the lock, so later lookups miss at once instead of checking
		// again.
		Directories().erase(it);
		return B_ENTRY_NOT_FOUND;
	}
	const std::string& dir = it->second;
	path->assign(dir);
	// Avoids a double slash at the root: "/" with "x" gives "/x", and "/tmp" with "x" gives
	// "/tmp/x".
	if (path->empty() || path->back() != '/')
		path->push_back('/');
	path->append(ref.name);
	return B_OK;
}

// Layout: u64 device, u64 directory, u32 directory path length and bytes,
// u32 name length and bytes. The path lets another process resolve it.
std::vector<uint8> platform_flatten_entry_ref(const entry_ref& ref)
{
	std::vector<uint8> out;
	// Stays empty when the directory was never remembered; then only the numbers can identify it.
	std::string dir;
	{
		std::lock_guard<std::mutex> guard(sDirectoryLock);
		auto it = Directories().find({ref.device, ref.directory});
		if (it != Directories().end())
			dir = it->second;
	}
	// A null name is written as length zero.
	std::string name = ref.name ? ref.name : "";
	// With dir "/t" and name "a" the result is 8 + 8 + 4 + 2 + 4 + 1 = 27 bytes.
	PutU64(out, uint64(ref.device));
	PutU64(out, uint64(ref.directory));
	PutU32(out, uint32(dir.size()));
	out.insert(out.end(), dir.begin(), dir.end());
	PutU32(out, uint32(name.size()));
	out.insert(out.end(), name.begin(), name.end());
	return out;
}

namespace {

// The decoded fields, before any check against this machine.
struct FlatRef {
	uint64 device = 0;
	uint64 directory = 0;
	std::string dir;
	std::string name;
};

bool ParseFlatRef(const uint8* data, size_t size, FlatRef* ref)
{
	if (!data)
		return false;
	size_t pos = 0;
	auto u64 = [&](uint64* v) {
		// pos never passes size, so size - pos cannot underflow, and this form of the test avoids
		// computing pos + 8.
		if (size - pos < 8)
			return false;
		*v = 0;
		for (int i = 0; i < 8; i++)
			*v |= uint64(data[pos + i]) << (8 * i);
		pos += 8;
		return true;
	};
	auto str = [&](std::string* s) {
		if (size - pos < 4)
			return false;
		uint32 n = uint32(data[pos]) | uint32(data[pos + 1]) << 8 | uint32(data[pos + 2]) << 16
			| uint32(data[pos + 3]) << 24;
		pos += 4;
		// The length is checked against the bytes that remain, so an oversized length is rejected
		// before anything is read.
		if (n > size - pos)
			return false;
		s->assign(reinterpret_cast<const char*>(data + pos), n);
		pos += n;
		return true;
	};
	// The fields are read in order, and any trailing bytes (pos != size) reject the data as well.
	if (!u64(&ref->device) || !u64(&ref->directory) || !str(&ref->dir) || !str(&ref->name)
		|| pos != size)
		return false;
	// The name must be a single leaf: an embedded NUL would cut the C string short, and a slash
	// would add a directory.
	if (ref->name.find('\0') != std::string::npos || ref->name.find('/') != std::string::npos)
		return false;
	// An empty dir is allowed, because the directory was never remembered when it was flattened; a
	// non-empty dir must be absolute.
	if (ref->dir.find('\0') != std::string::npos || (!ref->dir.empty() && ref->dir[0] != '/'))
		return false;
	return true;
}

}  // namespace

status_t platform_check_flat_entry_ref(const uint8* data, size_t size)
{
	// The parsed fields are discarded here; only whether the bytes parse counts.
	FlatRef ref;
	return ParseFlatRef(data, size, &ref) ? B_OK : B_BAD_DATA;
}

status_t platform_unflatten_entry_ref(const uint8* data, size_t size, entry_ref* ref)
{
	if (!data || !ref)
		return B_BAD_VALUE;
	FlatRef flat;
	if (!ParseFlatRef(data, size, &flat))
		return B_BAD_DATA;
	// Without a path, the numbers from the data are used as they stand.
	dev_t device = dev_t(flat.device);
	ino_t directory = ino_t(flat.directory);
	if (!flat.dir.empty()) {
		// The directory's identity on this machine decides; the numbers in
		// the data are only believed together with the path. A path that
		// names no directory here cannot be resolved.
		struct stat st;
		if (stat(flat.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
			return B_ENTRY_NOT_FOUND;
		// This machine's numbers replace those in the data, so a directory whose identity differs
		// here is still found through its path.
		device = st.st_dev;
		directory = st.st_ino;
		// Remembered so that platform_path_for_ref can turn the new reference back into a path.
		platform_remember_directory(device, directory, flat.dir);
	}
	ref->device = device;
	ref->directory = directory;
	ref->set_name(flat.name.c_str());
	return B_OK;
}
