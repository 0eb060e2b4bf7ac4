/*
 * Converts a BMessage of saved state to JSON and back. MessageToJson walks each field by index and
 * writes it in one of three forms: int32, bool and string values bare, other known types as a
 * one-key object such as {"float": 1.5}, and anything it cannot carry faithfully as hex bytes with
 * its type code. Several values under one name become a list. JsonToMessage reverses this through
 * AddValue and AddTagged, which check shapes and ranges and throw UserError naming the place and
 * key. Nested messages recurse both ways, capped at B_MESSAGE_MAX_NESTING, and non-finite numbers
 * travel as "inf", "-inf" and "nan".
 */
#include <vantrel/JsonText.h>
#include <vantrel/Runtime.h>
#include <vantrel/State.h>

#include <Entry.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace vantrel {

namespace {

// Packs the bytes big-endian, first character highest, so bytes 0x41 0x42 0x43 0x44 give
// 0x41424344; ok is set only for exactly four bytes, and longer text shifts its leading bytes out
// of the result.
uint32 CodeFromString(const std::string& text, bool* ok)
{
	*ok = text.size() == 4;
	uint32 code = 0;
	for (char c : text)
		code = code << 8 | uint8(c);
	return code;
}

// Tag names for the tagged JSON form; int32, bool, string and raw are absent because the first
// three are written bare and raw uses the "data" form, and a nullptr result sends a field to that
// raw form.
const char* TagFor(type_code type)
{
	switch (type) {
		case B_INT8_TYPE: return "int8";
		case B_UINT8_TYPE: return "uint8";
		case B_INT16_TYPE: return "int16";
		case B_UINT16_TYPE: return "uint16";
		case B_UINT32_TYPE: return "uint32";
		case B_INT64_TYPE: return "int64";
		case B_UINT64_TYPE: return "uint64";
		case B_FLOAT_TYPE: return "float";
		case B_DOUBLE_TYPE: return "double";
		case B_RECT_TYPE: return "rect";
		case B_POINT_TYPE: return "point";
		case B_REF_TYPE: return "ref";
		case B_MESSAGE_TYPE: return "message";
		default: return nullptr;
	}
}

// JSON has no infinities or NaN; they are written as strings.
Json NonFinite(double value)
{
	if (std::isnan(value))
		return Json("nan");
	return Json(value < 0 ? "-inf" : "inf");
}

// The shortest decimal that reads back as the same float, so saved
// diagrams show 0.1 rather than 0.10000000149011612.
Json FloatJson(float value)
{
	// Tries 1 to 9 significant digits, stopping at the first that survives the round trip; 0.1f
	// already matches at precision 1, and if none matches the text keeps the 9-digit form.
	if (!std::isfinite(value))
		return NonFinite(double(value));
	char text[32];
	for (int precision = 1; precision <= 9; precision++) {
		snprintf(text, sizeof(text), "%.*g", precision, double(value));
		// Read back the way the loader reads it: as a double, then narrowed.
		if (float(strtod(text, nullptr)) == value)
			break;
	}
	// Reparsed as a double so the JSON holds the short decimal rather than the widened float.
	return Json(strtod(text, nullptr));
}

Json DoubleJson(double value)
{
	return std::isfinite(value) ? Json(value) : NonFinite(value);
}

// A four-character code as text when all four bytes are printable, else
// as its number, so that no code changes on the way through JSON.
Json CodeJson(uint32 code)
{
	// Checks each byte from the highest down; any byte outside printable ASCII makes the whole
	// code a number.
	for (int shift = 24; shift >= 0; shift -= 8) {
		uint8 c = uint8(code >> shift);
		if (c < 0x20 || c > 0x7E)
			return Json(code);
	}
	return Json(FourCC(code));
}

[[noreturn]] void Unsaveable(const std::string& name, const std::string& what)
{
	throw UserError("state key \"" + name + "\": " + what);
}

// Whether one value of the field needs the raw form to come back as it is.
bool NeedsRaw(const BMessage& message, const char* name, type_code type, int32 index)
{
	// A failed lookup also counts as raw, so the field falls back to hex rather than a guessed
	// form.
	const void* data;
	ssize_t size;
	if (message.FindData(name, type, index, &data, &size) != B_OK)
		return true;
	if (type == B_STRING_TYPE)
		return !IsPlainText(static_cast<const uint8*>(data), size_t(size) - 1);
	// A ref is raw whenever it cannot be read back or turned into a path, since the loader
	// rebuilds refs only from paths.
	if (type == B_REF_TYPE) {
		entry_ref ref;
		std::string path;
		return message.FindRef(name, index, &ref) != B_OK || platform_path_for_ref(ref, &path) != B_OK;
	}
	return false;
}

Json ItemToJson(const BMessage& message, const char* name, type_code type, int32 index, bool raw,
	int depth)
{
	// The lookup result is not checked here; callers pass an index below the field's count.
	const void* data;
	ssize_t size;
	message.FindData(name, type, index, &data, &size);
	if (raw)
		return Json(HexText(static_cast<const uint8*>(data), size_t(size)));
	// memcpy copies the value out whatever the alignment of the stored bytes; the argument only
	// fixes the type and size.
	auto get = [&](auto value) {
		memcpy(&value, data, sizeof(value));
		return value;
	};
	switch (type) {
		case B_INT32_TYPE: return Json(get(int32(0)));
		// Any nonzero byte reads as true.
		case B_BOOL_TYPE: return Json(*static_cast<const uint8*>(data) != 0);
		case B_STRING_TYPE: return Json(std::string(static_cast<const char*>(data)));
		case B_INT8_TYPE: return Json(get(int8(0)));
		case B_UINT8_TYPE: return Json(get(uint8(0)));
		case B_INT16_TYPE: return Json(get(int16(0)));
		case B_UINT16_TYPE: return Json(get(uint16(0)));
		case B_UINT32_TYPE: return Json(get(uint32(0)));
		case B_INT64_TYPE: return Json(get(int64(0)));
		case B_UINT64_TYPE: return Json(get(uint64(0)));
		case B_FLOAT_TYPE: return FloatJson(get(float(0)));
		case B_DOUBLE_TYPE: return DoubleJson(get(double(0)));
		// A rect becomes [left, top, right, bottom] and a point [x, y], the orders AddTagged
		// expects.
		case B_RECT_TYPE: {
			BRect r = get(BRect());
			return Json::array({FloatJson(r.left), FloatJson(r.top), FloatJson(r.right), FloatJson(r.bottom)});
		}
		case B_POINT_TYPE: {
			BPoint p = get(BPoint());
			return Json::array({FloatJson(p.x), FloatJson(p.y)});
		}
		case B_REF_TYPE: {
			entry_ref ref;
			std::string path;
			message.FindRef(name, index, &ref);
			platform_path_for_ref(ref, &path);
			return Json(path);
		}
		case B_MESSAGE_TYPE: {
			BMessage nested;
			if (message.FindMessage(name, index, &nested) != B_OK)
				Unsaveable(name, "a nested message that cannot be read");
			// Recurses one level deeper, so the depth check in MessageToJson bounds nested
			// messages.
			return Json{{"what", CodeJson(nested.what)}, {"fields", MessageToJson(nested, depth + 1)}};
		}
		// Types with no tag are written as hex; MessageToJson pairs this with the type code in the
		// raw form.
		default: return Json(HexText(static_cast<const uint8*>(data), size_t(size)));
	}
}

}  // namespace

// Converts one value at top depth and never in hex form, returning the bare value without a tag
// wrapper.
Json StateValue(const BMessage& message, const char* name, type_code type, int32 index)
{
	return ItemToJson(message, name, type, index, false, 0);
}

std::string StateTypeName(type_code type)
{
	// These four have no entry in TagFor, so they are named here first.
	switch (type) {
		case B_INT32_TYPE: return "int32";
		case B_BOOL_TYPE: return "bool";
		case B_STRING_TYPE: return "string";
		case B_RAW_TYPE: return "data";
		default: break;
	}
	const char* tag = TagFor(type);
	// Unknown types fall back to their four-character code text.
	return tag ? tag : FourCC(type);
}

// Inverts StateTypeName by searching the known types, returning 0 when no name matches, which
// includes the four-character names of unknown types.
type_code StateTypeCode(const std::string& name)
{
	static const type_code known[] = {B_INT32_TYPE, B_BOOL_TYPE, B_STRING_TYPE, B_RAW_TYPE, B_INT8_TYPE,
		B_UINT8_TYPE, B_INT16_TYPE, B_UINT16_TYPE, B_UINT32_TYPE, B_INT64_TYPE, B_UINT64_TYPE, B_FLOAT_TYPE,
		B_DOUBLE_TYPE, B_RECT_TYPE, B_POINT_TYPE, B_REF_TYPE, B_MESSAGE_TYPE};
	for (type_code type : known)
		if (StateTypeName(type) == name)
			return type;
	return 0;
}

Json MessageToJson(const BMessage& message, int depth)
{
	if (depth > B_MESSAGE_MAX_NESTING)
		throw UserError("messages nested more than " + std::to_string(B_MESSAGE_MAX_NESTING) + " deep");
	Json out = Json::object();
	// Fields are enumerated by index until GetInfo fails past the last one.
	for (int32 i = 0;; i++) {
		const char* name;
		type_code type;
		int32 count;
		if (message.GetInfo(B_ANY_TYPE, i, &name, &type, &count) != B_OK)
			break;
		if (!IsPlainText(reinterpret_cast<const uint8*>(name), strlen(name)))
			throw UserError("a state key that is not UTF-8 text cannot be saved");
		bool raw = false;
		// One value needing raw makes the whole field raw, so all values under a name share one
		// form.
		for (int32 k = 0; k < count && !raw; k++)
			raw = NeedsRaw(message, name, type, k);
		bool plain = !raw && (type == B_INT32_TYPE || type == B_BOOL_TYPE || type == B_STRING_TYPE);
		Json values = Json::array();
		for (int32 k = 0; k < count; k++)
			values.push_back(ItemToJson(message, name, type, k, raw, depth));
		// A single value is written alone, several as a list: two int8 values give {"int8": [1,
		// 2]} and two rects {"rect": [[...], [...]]}.
		Json value = count == 1 ? values[0] : values;
		const char* tag = raw ? nullptr : TagFor(type);
		if (plain) {
			out[name] = value;
		} else if (tag) {
			out[name] = Json{{tag, value}};
		} else {
			bool fixed = true;
			// The fixed-size flag is written only when false, matching the loader, which treats a
			// missing "fixed" as true.
			message.GetInfo(name, &type, &fixed);
			Json rawForm{{"data", value}, {"type", CodeJson(type)}};
			if (!fixed)
				rawForm["fixed"] = false;
			out[name] = rawForm;
		}
	}
	return out;
}

namespace {

[[noreturn]] void Bad(const std::string& where, const std::string& key, const std::string& what)
{
	throw UserError(where + ": state key \"" + key + "\": " + what);
}

// Unsigned JSON numbers are checked against the maximum only, signed ones against both bounds; for
// int8, 200 and -129 are both out of range, and a number written as 1.0 is not an integer and is
// rejected.
template <typename T>
T Integer(const Json& v, const std::string& where, const std::string& key, const char* tag)
{
	if (!v.is_number_integer())
		Bad(where, key, std::string(tag) + " value must be an integer, not " + v.dump());
	if (v.is_number_unsigned()) {
		uint64 u = v.get<uint64>();
		if (u > uint64(std::numeric_limits<T>::max()))
			Bad(where, key, std::string(tag) + " value " + v.dump() + " is out of range");
		return T(u);
	}
	int64 s = v.get<int64>();
	if constexpr (std::is_unsigned_v<T>) {
		if (s < 0)
			Bad(where, key, std::string(tag) + " value " + v.dump() + " is out of range");
		if (uint64(s) > uint64(std::numeric_limits<T>::max()))
			Bad(where, key, std::string(tag) + " value " + v.dump() + " is out of range");
	} else {
		if (s < int64(std::numeric_limits<T>::min()) || s > int64(std::numeric_limits<T>::max()))
			Bad(where, key, std::string(tag) + " value " + v.dump() + " is out of range");
	}
	return T(s);
}

double Number(const Json& v, const std::string& where, const std::string& key, const char* tag)
{
	// Only the three strings NonFinite writes are accepted; any other string fails the number
	// check below.
	if (v.is_string()) {
		const std::string& text = v.get_ref<const std::string&>();
		if (text == "inf")
			return std::numeric_limits<double>::infinity();
		if (text == "-inf")
			return -std::numeric_limits<double>::infinity();
		if (text == "nan")
			return std::numeric_limits<double>::quiet_NaN();
	}
	if (!v.is_number())
		Bad(where, key, std::string(tag) + " value must be a number (or \"inf\", \"-inf\", \"nan\"), not "
			+ v.dump());
	return v.get<double>();
}

// A float that is the number written, not an infinity made by rounding.
float FloatNumber(const Json& v, const std::string& where, const std::string& key, const char* tag)
{
	double value = Number(v, where, key, tag);
	// A finite value past the largest float, such as 1e39, would become an infinity when narrowed,
	// so it is refused; the infinity strings still pass through.
	if (std::isfinite(value) && std::fabs(value) > double(std::numeric_limits<float>::max()))
		Bad(where, key, std::string(tag) + " value " + v.dump() + " is beyond the range of a float");
	return float(value);
}

// A four-character code written as text ("CODE") or as its number.
bool CodeFromJson(const Json& v, uint32* code)
{
	// The first two branches take integers in 0..0xFFFFFFFF whichever signedness the JSON number
	// has; strings must be exactly four bytes, and anything else fails.
	if (v.is_number_unsigned() && v.get<uint64>() <= 0xFFFFFFFFu) {
		*code = uint32(v.get<uint64>());
		return true;
	}
	if (v.is_number_integer() && v.get<int64>() >= 0 && v.get<int64>() <= 0xFFFFFFFFll) {
		*code = uint32(v.get<int64>());
		return true;
	}
	if (!v.is_string())
		return false;
	bool ok;
	*code = CodeFromString(v.get<std::string>(), &ok);
	return ok;
}

// Declared ahead so the message tag in AddTagged can recurse.
void JsonToMessageAt(const Json& json, BMessage* message, const std::string& where, int depth);

// v is one value to add; whole is the tagged object it came from, consulted only by the data tag
// for "type" and "fixed".
void AddTagged(BMessage* message, const std::string& key, const std::string& tag, const Json& v,
	const std::string& where, const Json& whole, int depth)
{
	const char* name = key.c_str();
	status_t status = B_OK;
	if (tag == "int8")
		status = message->AddInt8(name, Integer<int8>(v, where, key, "int8"));
	else if (tag == "uint8")
		status = message->AddUInt8(name, Integer<uint8>(v, where, key, "uint8"));
	else if (tag == "int16")
		status = message->AddInt16(name, Integer<int16>(v, where, key, "int16"));
	else if (tag == "uint16")
		status = message->AddUInt16(name, Integer<uint16>(v, where, key, "uint16"));
	else if (tag == "int32")
		status = message->AddInt32(name, Integer<int32>(v, where, key, "int32"));
	else if (tag == "uint32")
		status = message->AddUInt32(name, Integer<uint32>(v, where, key, "uint32"));
	else if (tag == "int64")
		status = message->AddInt64(name, Integer<int64>(v, where, key, "int64"));
	else if (tag == "uint64")
		status = message->AddUInt64(name, Integer<uint64>(v, where, key, "uint64"));
	else if (tag == "float")
		status = message->AddFloat(name, FloatNumber(v, where, key, "float"));
	else if (tag == "double")
		status = message->AddDouble(name, Number(v, where, key, "double"));
	else if (tag == "bool") {
		if (!v.is_boolean())
			Bad(where, key, "bool value must be true or false");
		status = message->AddBool(name, v.get<bool>());
	} else if (tag == "string") {
		if (!v.is_string())
			Bad(where, key, "string value must be a string");
		// AddString takes a C string, so a zero byte would cut the text short.
		if (v.get_ref<const std::string&>().find('\0') != std::string::npos)
			Bad(where, key, "a string cannot hold a zero byte");
		status = message->AddString(name, v.get<std::string>().c_str());
	} else if (tag == "rect") {
		if (!v.is_array() || v.size() != 4)
			Bad(where, key, "rect must be [left, top, right, bottom]");
		status = message->AddRect(name, BRect(FloatNumber(v[0], where, key, "rect"),
			FloatNumber(v[1], where, key, "rect"), FloatNumber(v[2], where, key, "rect"),
			FloatNumber(v[3], where, key, "rect")));
	} else if (tag == "point") {
		if (!v.is_array() || v.size() != 2)
			Bad(where, key, "point must be [x, y]");
		status = message->AddPoint(name, BPoint(FloatNumber(v[0], where, key, "point"),
			FloatNumber(v[1], where, key, "point")));
	} else if (tag == "ref") {
		if (!v.is_string())
			Bad(where, key, "ref must be a path string");
		entry_ref ref;
		if (get_ref_for_path(v.get<std::string>().c_str(), &ref) != B_OK)
			Bad(where, key, "the directory of \"" + v.get<std::string>() + "\" does not exist");
		status = message->AddRef(name, &ref);
	} else if (tag == "message") {
		if (!v.is_object() || !v.contains("fields") || !v["fields"].is_object())
			Bad(where, key, "message must be {\"what\": \"CODE\", \"fields\": {...}}");
		// Nesting is refused at the same depth MessageToJson refuses, so whatever it writes loads
		// back.
		if (depth >= B_MESSAGE_MAX_NESTING)
			Bad(where, key, "messages nested more than " + std::to_string(B_MESSAGE_MAX_NESTING) + " deep");
		BMessage nested;
		// "what" is optional; when absent the nested message keeps its default.
		if (v.contains("what") && !CodeFromJson(v["what"], &nested.what))
			Bad(where, key, "message \"what\" must be a four-character string or its number");
		// The location grows by the key so errors inside the nested fields name their path.
		JsonToMessageAt(v["fields"], &nested, where + ": state key \"" + key + "\"", depth + 1);
		status = message->AddMessage(name, &nested);
	} else if (tag == "data") {
		type_code type = 0;
		if (!whole.contains("type") || !CodeFromJson(whole["type"], &type))
			Bad(where, key, "raw data needs a four-character \"type\" (or its number)");
		std::vector<uint8> bytes;
		if (!v.is_string() || !ParseHex(v.get<std::string>(), &bytes))
			Bad(where, key, "raw data must be a string of hex digits");
		// A missing "fixed" means fixed; a present one must be a boolean, or it is rejected below.
		bool fixed = !whole.contains("fixed") || whole["fixed"] == true;
		if (!whole.contains("fixed") || whole["fixed"].is_boolean())
			status = message->AddData(name, type, bytes.data(), ssize_t(bytes.size()), fixed);
		else
			Bad(where, key, "\"fixed\" must be true or false");
		if (status == B_BAD_VALUE)
			Bad(where, key, "the bytes are no valid '" + FourCC(type) + "' value");
	} else {
		Bad(where, key, "unknown type tag \"" + tag + "\"");
	}
	// A name already holding values of another type refuses the add, as with "k": [1, "a"].
	if (status == B_BAD_TYPE)
		Bad(where, key, "values of different types under one name");
	if (status != B_OK)
		Bad(where, key, "cannot store the value: " + std::string(strerror_status(status)));
}

void AddValue(BMessage* message, const std::string& key, const Json& v, const std::string& where,
	int depth)
{
	// Bare JSON maps to bool, int32 or string; a bare 1.5 is refused so the writer must choose
	// float or double.
	if (v.is_boolean()) {
		AddTagged(message, key, "bool", v, where, v, depth);
	} else if (v.is_number_integer()) {
		AddTagged(message, key, "int32", v, where, v, depth);
	} else if (v.is_number_float()) {
		Bad(where, key, "a bare number " + v.dump() + " is not an int32; write {\"float\": "
			+ v.dump() + "} or {\"double\": " + v.dump() + "}");
	} else if (v.is_string()) {
		AddTagged(message, key, "string", v, where, v, depth);
	} else if (v.is_object()) {
		std::string tag;
		// "type" and "fixed" belong to the raw form, so they are skipped and exactly one other key
		// must remain as the tag.
		for (auto it = v.begin(); it != v.end(); ++it) {
			if (it.key() == "type" || it.key() == "fixed")
				continue;
			if (!tag.empty())
				Bad(where, key, "a tagged value holds one tag, not " + v.dump());
			tag = it.key();
		}
		if (tag.empty())
			Bad(where, key, "a tagged value needs a type tag such as {\"float\": 1.5}");
		const Json& inner = v[tag];
		// A rect or point is itself an array, so it is several values only when its first element
		// is an array: [0, 0, 10, 10] is one rect, [[...], [...]] two; for other tags any array is
		// a list.
		bool several = inner.is_array() && (tag == "rect" || tag == "point")
			? (!inner.empty() && inner[0].is_array())
			: inner.is_array();
		if (several) {
			if (inner.empty())
				Bad(where, key, "an empty list holds no value");
			for (const Json& one : inner)
				AddTagged(message, key, tag, one, where, v, depth);
		} else {
			AddTagged(message, key, tag, inner, where, v, depth);
		}
	} else if (v.is_null()) {
		Bad(where, key, "null is not a value");
	} else {
		Bad(where, key, "unsupported value " + v.dump());
	}
}

void JsonToMessageAt(const Json& json, BMessage* message, const std::string& where, int depth)
{
	if (!json.is_object())
		throw UserError(where + ": state must be an object of named values");
	for (auto it = json.begin(); it != json.end(); ++it) {
		const std::string& key = it.key();
		const Json& v = it.value();
		// Keys are passed to BMessage as C strings, so a zero byte would cut the name short.
		if (key.find('\0') != std::string::npos)
			Bad(where, key, "a key cannot hold a zero byte");
		if (v.is_array()) {
			if (v.empty())
				Bad(where, key, "an empty list holds no value");
			for (const Json& one : v) {
				// A plain top-level list holds bare or tagged values only; lists of rects or
				// points must sit inside their tag.
				if (one.is_array())
					Bad(where, key, "lists cannot be nested; tag them, as {\"rect\": [[...], [...]]}");
				AddValue(message, key, one, where, depth);
			}
		} else {
			AddValue(message, key, v, where, depth);
		}
	}
}

}  // namespace

// Starts at depth 0; an error thrown partway leaves message holding the values added before it.
void JsonToMessage(const Json& json, BMessage* message, const std::string& where)
{
	JsonToMessageAt(json, message, where, 0);
}

}  // namespace vantrel
